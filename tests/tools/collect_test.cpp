// `collect`: one JSON document that parses, names what it holds, and lists
// only files that exist; a readable text beside it; nothing else changes.

#include <filesystem>

#include "diagnostics/trace_step.h"
#include "platform/file_system.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/sha256.h"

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

// Every "path" and "file" member anywhere in the document.
void ListedFiles(const JsonNode& node, std::vector<std::string>& files) {
    for (const auto& [key, member] : node.members) {
        if ((key == "path" || key == "file") && member.kind == JsonNode::Kind::Text) files.push_back(member.text);
        ListedFiles(member, files);
    }
    for (const auto& item : node.items) ListedFiles(item, files);
}

TEST_P(CollectTest, WritesOneParsableBundleThatSaysWhatItHolds) {
    const std::string bundle = output.File("support.json");
    const std::string text = output.File("support.txt");
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"collect", "--out", bundle});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("wrote the support bundle " + bundle + " and its readable text " + text));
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

TEST_P(CollectTest, KeepsAnExistingBundleUnlessForced) {
    const std::string bundle = output.File("support.json");
    WriteFile(bundle, "keep me");
    DiagRun refused = RunDiagCommand({"collect", "--out", bundle});
    EXPECT_EQ(1, refused.code);
    EXPECT_NE(std::string::npos, refused.err.find("exists; give --force to replace it")) << refused.err;
    EXPECT_EQ("keep me", ReadFile(bundle));
    EXPECT_FALSE(std::filesystem::exists(output.path() / "support.txt"));

    // The text beside it counts as well.
    const std::string other = output.File("other.json");
    WriteFile(output.path() / "other.txt", "keep me too");
    EXPECT_EQ(1, RunDiagCommand({"collect", "--out", other}).code);
    EXPECT_EQ("keep me too", ReadFile(output.path() / "other.txt"));

    DiagRun forced = RunDiagCommand({"collect", "--out", bundle, "--force", "--json"});
    ASSERT_EQ(0, forced.code) << forced.err;
    EXPECT_EQ(bundle, ParseOutput(forced)["json"].text);
    std::string error;
    EXPECT_TRUE(ParseJson(ReadFile(bundle), error)) << error;
}

}  // namespace
