// `collect`: one JSON document that parses, names what it holds, and lists
// only files that exist; a readable text and the report page beside it;
// nothing else changes.

#include <filesystem>
#include <map>
#include <set>

#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/file_system.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/readers/sha256.h"

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"
#endif

namespace kestrane {

namespace {

const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32");

class CollectTest : public DiagTest {
protected:
    ScratchFolder install;
    ScratchFolder output;

    void SetUp() override {
        DiagTest::SetUp();
        PeImageParts parts;
        parts.machine = sizeof(void*) == 8 ? 0x8664 : 0x014C;
        parts.versionResource = VersionResource({});
        WriteFile(install.path() / "Kestrane.dll", PeImageWithResources(parts));
        WriteFile(install.path() / "KestraneDOCXCOM.dll", PeImageWithResources(parts));
        WriteFile(install.path() / "Kestrane.Activation.dll", "not a PE file");
        PutString(kDocxClass, nullptr, FromUtf8(install.File("Kestrane.dll")));
        SetSwitch(DOCX_SPEC, true);
        TraceStep(DOCX_SPEC, WIDE("dll_get_class_object"), WIDE("INFO"), WIDE("first"), S_OK, WIDE(""));
        TraceStep(DOCX_SPEC, WIDE("managed_load_exception"), WIDE("ERROR"), WIDE("second"), E_FAIL, WIDE(""));
    }
};
KESTRANE_DIAG_BACKENDS(CollectTest);

// The entry of the bundle's DOCX installation listing named `name`.
JsonNode ListedFile(const JsonNode& bundle, const std::string& name) {
    for (const auto& file : bundle["hosts"][0]["status"]["installation"]["files"].items)
        if (file["name"].text == name) return file;
    ADD_FAILURE() << name << " is not in the listing";
    return {};
}

#ifndef _WIN32
// The opens and reads of the files in one folder as the kernel reports them
// (inotify), whoever makes them: what shows that a file's bytes were read.
class FolderWatch {
public:
    struct Counts {
        int opens = 0;
        int reads = 0;  // the kernel folds reads in a row into one: zero or not is what counts
    };

    explicit FolderWatch(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_TRUE(fd_) << "inotify: " << std::strerror(errno);
        // Closes too, so that opens of one file in a row stay apart.
        EXPECT_LE(0, inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE))
            << "inotify: " << std::strerror(errno);
    }

    // What happened to each file since the watch began.
    std::map<std::string, Counts> Take() {
        std::map<std::string, Counts> counts;
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        while ((n = read(fd_.get(), buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                EXPECT_EQ(0u, event->mask & IN_Q_OVERFLOW) << "the watch lost events";
                if (event->len == 0) continue;
                Counts& file = counts[event->name];
                if (event->mask & IN_OPEN) ++file.opens;
                if (event->mask & IN_ACCESS) ++file.reads;
            }
        }
        return counts;
    }

private:
    UniqueFd fd_;
};
#endif

// Every "path" and "file" member anywhere in the document.
void ListedFiles(const JsonNode& node, std::vector<std::string>& files) {
    for (const auto& [key, member] : node.members) {
        if ((key == "path" || key == "file") && member.kind == JsonNode::Kind::Text) files.push_back(member.text);
        ListedFiles(member, files);
    }
    for (const auto& item : node.items) ListedFiles(item, files);
}

// A bundle named relative to where the tool ran is printed with its whole
// path: the user is told where to find it.
TEST_P(CollectTest, SaysWhereTheBundleIsInFull) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(output.path());
    DiagRun run = RunDiagCommand({"collect", "--out", "relative.json", "--json"});
    std::filesystem::current_path(here);
    ASSERT_EQ(0, run.code) << run.err;
    const JsonNode json = ParseOutput(run);
    EXPECT_EQ(std::filesystem::path(output.File("relative.json")), std::filesystem::path(json["json"].text));
    EXPECT_EQ(std::filesystem::path(output.File("relative.txt")), std::filesystem::path(json["text"].text));
    EXPECT_TRUE(std::filesystem::exists(output.path() / "relative.json"));
}

TEST_P(CollectTest, WritesOneParsableBundleThatSaysWhatItHolds) {
    const std::string bundle = output.File("support.json");
    const std::string text = output.File("support.txt");
    const std::string page = output.File("support.html");
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"collect", "--out", bundle});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("wrote the support bundle " + bundle + ", its readable text " + text +
                                              " and its report page " + page))
        << run.out;
    EXPECT_EQ(before, DumpRegistry()) << "collect wrote to the registry";

    std::string error;
    auto document = ParseJson(ReadFile(bundle), error);
    ASSERT_TRUE(document) << error;
    const JsonNode& d = *document;
    EXPECT_EQ("kestrane-support-bundle", d["kind"].text);
    EXPECT_GE(d["contents"].items.size(), 4u);
    EXPECT_NE(std::string::npos, d["privacy"].text.find("No passwords")) << d["privacy"].text;
    EXPECT_EQ(static_cast<double>(kHealthyDotNetRelease), d["machine"]["dotNet"]["release"].number);
    EXPECT_TRUE(d["machine"].Has("elevated"));
    EXPECT_FALSE(d["machine"]["operatingSystem"].text.empty());
    ASSERT_EQ(3u, d["hosts"].items.size());

    const JsonNode& docx = d["hosts"][0];
    EXPECT_EQ("DOCX", docx["host"].text);
    ASSERT_EQ(2u, docx["trace"]["lines"].items.size());
    EXPECT_EQ("second", docx["trace"]["lines"][1]["detail"].text);
    EXPECT_EQ("failed", docx["status"]["verdict"]["state"].text);
    EXPECT_TRUE(docx["registrationViews"].Has("32-bit"));
    EXPECT_TRUE(docx["registrationViews"].Has("64-bit"));
    // Kestrane's hosts have no task pane control, so no control's registration either.
    EXPECT_FALSE(docx.Has("taskPaneControlViews"));
    EXPECT_EQ(std::string::npos, ReadFile(bundle).find("taskPaneControl"));
    EXPECT_TRUE(docx["status"]["office"].Has("policies"));
    EXPECT_TRUE(docx["status"]["office"].Has("versions"));

    const JsonNode& files = docx["status"]["installation"]["files"];
    ASSERT_EQ(3u, files.items.size());
    for (const auto& file : files.items) {
        SCOPED_TRACE(file["name"].text);
        // The scratch folder's paths are ASCII, so UTF-8 names them on every platform.
        const std::string bytes = ReadFile(std::filesystem::path(file["path"].text));
        EXPECT_EQ(diag::Sha256Hex(bytes), file["sha256"].text);
        EXPECT_EQ(64u, file["sha256"].text.size());
        EXPECT_EQ(static_cast<double>(bytes.size()), file["size"].number);
    }
    EXPECT_EQ("Kestrane.Activation.dll", files[0]["name"].text);  // sorted by name; it is no PE file
    EXPECT_TRUE(files[0]["pe"].IsNull());
    EXPECT_EQ("unsigned", files[1]["pe"]["signature"]["state"].text);
    EXPECT_EQ("1.2.3.4", files[1]["pe"]["version"]["fileVersion"].text);

    std::vector<std::string> listed;
    ListedFiles(d, listed);
    EXPECT_GE(listed.size(), 5u);
    for (const auto& file : listed) EXPECT_TRUE(FileExists(FromUtf8(file))) << file << " is listed but not there";

    const std::string readable = ReadFile(text);
    EXPECT_NE(std::string::npos, readable.find("DOCX - Word - Kestrane.DOCXCOM.Addin")) << readable;
    EXPECT_NE(std::string::npos, readable.find("  verdict: loading stopped at managed_load_exception"));
    EXPECT_NE(std::string::npos, readable.find("trace, 2 line(s):"));
    EXPECT_NE(std::string::npos, readable.find("sha256 " + files[1]["sha256"].text));
}

// A file past the 256 MiB that are hashed is reported as too big to hash and
// is never read: as a sparse file of 2 GiB it costs nothing on disk, but
// read it would cost the bundle gigabytes of I/O.
TEST_P(CollectTest, AFileTooBigToHashIsReportedAndNeverRead) {
    const uint64_t size = uint64_t{2} << 30;
    WriteFile(install.path() / "Kestrane.pdb", "");
    std::filesystem::resize_file(install.path() / "Kestrane.pdb", size);
#ifndef _WIN32
    FolderWatch watch(install.path());
#endif
    const std::string bundle = output.File("support.json");
    DiagRun run = RunDiagCommand({"collect", "--out", bundle});
    ASSERT_EQ(0, run.code) << run.err;

    std::string error;
    auto document = ParseJson(ReadFile(bundle), error);
    ASSERT_TRUE(document) << error;
    const JsonNode huge = ListedFile(*document, "Kestrane.pdb");
    EXPECT_EQ(static_cast<double>(size), huge["size"].number);
    EXPECT_FALSE(huge.Has("sha256"));
    EXPECT_FALSE(huge.Has("pe"));
    EXPECT_EQ("too big to hash: more than 268435456 bytes", huge["notHashed"].text);
    EXPECT_FALSE(ListedFile(*document, "KestraneDOCXCOM.dll").Has("notHashed"));
    const std::string readable = ReadFile(output.path() / "support.txt");
    EXPECT_NE(std::string::npos,
              readable.find("Kestrane.pdb  2147483648 bytes  too big to hash: more than 268435456 bytes\n"))
        << readable;
#ifndef _WIN32
    auto seen = watch.Take();
    EXPECT_EQ(0, seen["Kestrane.pdb"].reads) << "its bytes were read";
    EXPECT_LT(0, seen["KestraneDOCXCOM.dll"].reads) << "the watch saw no read at all";
#endif
}

#ifndef _WIN32
// The three hosts registered from one folder list the same files: each is
// read and hashed once per run, not once per host.
TEST_P(CollectTest, HostsThatShareAFolderHaveEachFileReadOnce) {
    for (const AddinSpec* spec : {&XLSX_SPEC, &PPTX_SPEC})
        PutString(WIDE("Software\\Classes\\CLSID\\") + GuidToString(spec->clsid) + WIDE("\\InprocServer32"), nullptr,
                  FromUtf8(install.File("Kestrane.dll")));
    WriteFile(install.path() / "notes.txt", "read for its hash alone");
    FolderWatch watch(install.path());
    DiagRun run = RunDiagCommand({"collect", "--out", output.File("support.json")});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(1, watch.Take()["notes.txt"].opens);

    std::string error;
    auto document = ParseJson(ReadFile(output.path() / "support.json"), error);
    ASSERT_TRUE(document) << error;
    for (const auto& host : (*document)["hosts"].items) {
        SCOPED_TRACE(host["host"].text);
        const JsonNode& files = host["status"]["installation"]["files"];
        ASSERT_EQ(4u, files.items.size());
        EXPECT_EQ("notes.txt", files[3]["name"].text);
        EXPECT_EQ(diag::Sha256Hex("read for its hash alone"), files[3]["sha256"].text);
    }
}
#endif

TEST_P(CollectTest, KeepsAnExistingBundleUnlessForced) {
    const std::string bundle = output.File("support.json");
    WriteFile(bundle, "keep me");
    DiagRun refused = RunDiagCommand({"collect", "--out", bundle});
    EXPECT_EQ(1, refused.code);
    EXPECT_NE(std::string::npos, refused.err.find("exists; give --force to replace it")) << refused.err;
    EXPECT_EQ("keep me", ReadFile(bundle));
    EXPECT_FALSE(std::filesystem::exists(output.path() / "support.txt"));

    // The text and the page beside it count as well.
    for (const char* beside : {"other.txt", "other.html"}) {
        SCOPED_TRACE(beside);
        WriteFile(output.path() / beside, "keep me too");
        EXPECT_EQ(1, RunDiagCommand({"collect", "--out", output.File("other.json")}).code);
        EXPECT_EQ("keep me too", ReadFile(output.path() / beside));
        EXPECT_FALSE(std::filesystem::exists(output.path() / "other.json"));
        std::filesystem::remove(output.path() / beside);
    }

    DiagRun forced = RunDiagCommand({"collect", "--out", bundle, "--force", "--json"});
    ASSERT_EQ(0, forced.code) << forced.err;
    EXPECT_EQ(bundle, ParseOutput(forced)["json"].text);
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(bundle), error)) << error;
}

// --force replaces what stands at the bundle's three names and never writes
// through a link: one planted there must not turn collect into a writer of
// the file it points at, nor make it create one elsewhere.
TEST_P(CollectTest, ForceReplacesALinkAtEitherNameAndLeavesItsTargetAlone) {
    ScratchFolder elsewhere;
    const std::filesystem::path victim = elsewhere.path() / "victim.txt";
    const std::filesystem::path absent = elsewhere.path() / "absent.txt";
    struct Case {
        const char* label;
        std::filesystem::path target;
    };
    const Case cases[] = {{"a link to a file", victim}, {"a link to nothing", absent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(victim, "victim");
        for (const char* name : {"support.json", "support.txt", "support.html"}) {
            std::error_code error;
            std::filesystem::remove(output.path() / name, error);
            std::filesystem::create_symlink(c.target, output.path() / name, error);
            if (error) GTEST_SKIP() << "no links here: " << error.message();
        }
        const std::string bundle = output.File("support.json");
        DiagRun run = RunDiagCommand({"collect", "--out", bundle, "--force"});
        ASSERT_EQ(0, run.code) << run.err;
        EXPECT_EQ("victim", ReadFile(victim));
        EXPECT_FALSE(std::filesystem::exists(absent));
        for (const char* name : {"support.json", "support.txt", "support.html"})
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(output.path() / name)))
                << name;
        std::string error;
        auto document = ParseJson(ReadFile(bundle), error);
        ASSERT_TRUE(document) << error;
        EXPECT_EQ("kestrane-support-bundle", (*document)["kind"].text);
        EXPECT_EQ(0u, ReadFile(output.path() / "support.txt").rfind("Kestrane support bundle, written ", 0));
    }
    // Nothing is left behind in the folder but the three files.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(output.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"support.json", "support.txt", "support.html"}), names);
}

#ifndef _WIN32
// A name with a line break in it (Linux allows one) reaches the terminal
// escaped, so it cannot forge a line of its own.
TEST_P(CollectTest, TheBundlesNamesAreShownEscaped) {
    const std::string bundle = output.File("a\nwrote the support bundle x.json");
    DiagRun run = RunDiagCommand({"collect", "--out", bundle});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("a\\x0Awrote the support bundle x.json")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("\nwrote the support bundle x")) << run.out;
    DiagRun again = RunDiagCommand({"collect", "--out", bundle});
    EXPECT_EQ(1, again.code);
    EXPECT_NE(std::string::npos, again.err.find("a\\x0Awrote the support bundle x.json exists")) << again.err;
}

// A new bundle gets the permissions any new file gets here (the umask's), as
// it always did; a bundle that --force replaces keeps its own, so that one
// its owner made private stays private.
TEST_P(CollectTest, ABundleHasTheModeItWouldHaveHadBefore) {
    WriteFile(output.path() / "probe", "");
    struct stat probe {};
    ASSERT_EQ(0, stat(output.File("probe").c_str(), &probe));
    const std::string fresh = output.File("fresh.json");
    ASSERT_EQ(0, RunDiagCommand({"collect", "--out", fresh}).code);
    for (const std::string& file : {fresh, output.File("fresh.txt"), output.File("fresh.html")}) {
        struct stat info {};
        ASSERT_EQ(0, stat(file.c_str(), &info));
        EXPECT_EQ(probe.st_mode & 07777, info.st_mode & 07777) << file;
    }

    const std::string kept = output.File("private.json");
    for (const char* name : {"private.json", "private.txt", "private.html"}) {
        WriteFile(output.path() / name, "old");
        ASSERT_EQ(0, chmod(output.File(name).c_str(), 0600));
    }
    ASSERT_EQ(0, RunDiagCommand({"collect", "--out", kept, "--force"}).code);
    for (const char* name : {"private.json", "private.txt", "private.html"}) {
        struct stat info {};
        ASSERT_EQ(0, stat(output.File(name).c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 07777) << name;
        EXPECT_NE("old", ReadFile(output.path() / name)) << name;
    }
}
#endif

}  // namespace

}  // namespace kestrane
