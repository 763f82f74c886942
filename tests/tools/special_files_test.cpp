// Where the tool reads a file, something else may stand: a FIFO as a file's
// Zone.Identifier stream or as the program App Paths names, or on Windows a
// named pipe. Opened and read as a file it would keep the tool waiting for a
// writer that never comes, so each command runs on a thread of its own here,
// and one that waits is let go and fails the test instead of hanging it.

#include "platform/file_system.h"
#include "platform/testing/file_streams.h"
#include "tests/tools/bounded_call.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

#ifdef _WIN32
#include "tests/support/unique_handle.h"
#else
#include <sys/stat.h>
#endif

namespace kestrane {

namespace {

const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32");
const WString kWordAppPaths = WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WINWORD.EXE");

Bounded<DiagRun> RunCommandBounded(const std::vector<std::string>& args, const std::function<void()>& release) {
    return RunBounded([args] { return RunDiagCommand(args); }, release);
}

#ifdef _WIN32
// A named pipe whose server never writes: a client's read of it waits until
// the server lets it go.
class NamedPipe {
public:
    NamedPipe()
        : path_("\\\\.\\pipe\\kestrane-diag-test-" + std::to_string(GetCurrentProcessId())),
          server_(CreateNamedPipeW(FromUtf8(path_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0,
                                   0, nullptr)) {}
    const std::string& path() const { return path_; }
    bool made() const { return server_.get() != INVALID_HANDLE_VALUE; }
    void Release() const { DisconnectNamedPipe(server_.get()); }

private:
    std::string path_;
    UniqueHandle server_;
};
#endif

class SpecialFileTest : public DiagTest {
protected:
    ScratchFolder install;
    ScratchFolder output;
    std::string dll = install.File("Kestrane.dll");

    void SetUp() override {
        DiagTest::SetUp();
        PeImageParts parts;
        parts.machine = sizeof(void*) == 8 ? 0x8664 : 0x014C;
        WriteFile(dll, PeImageWithResources(parts));
        WriteFile(install.path() / "KestraneDOCXCOM.dll", PeImageWithResources(parts));
        WriteFile(install.path() / "Kestrane.Activation.dll", "helper");
        PutString(kDocxClass, nullptr, FromUtf8(dll));
    }
};
KESTRANE_DIAG_BACKENDS(SpecialFileTest);

#ifndef _WIN32
// A FIFO as Kestrane.dll's Zone.Identifier stream is no mark: status and
// collect say the stream cannot be read and go on, unblock leaves it alone
// and says why; a real mark beside it is still read and removed.
TEST_P(SpecialFileTest, AFifoAsAStreamIsReportedNotWaitedOn) {
    ASSERT_TRUE(WriteFileStream(FromUtf8(install.File("KestraneDOCXCOM.dll")), WIDE("Zone.Identifier"),
                                "[ZoneTransfer]\r\nZoneId=3\r\n"));
    const Fifo fifo(dll + ":Zone.Identifier");
    ASSERT_TRUE(fifo.made());
    const std::string bundle = output.File("support.json");
    const char* const refused = "it is no regular file, so it was not read";
    auto listed = [](const JsonNode& installation, const char* name) {
        for (const auto& file : installation["files"].items)
            if (file["name"].text == name) return file["markOfTheWeb"];
        ADD_FAILURE() << name << " is not listed";
        return JsonNode{};
    };
    struct Case {
        std::vector<std::string> args;
        int code;
        std::function<void(const JsonNode& output)> check;
    };
    const Case cases[] = {
        {{"status", "DOCX", "--json"},
         0,
         [&](const JsonNode& out) {
             const JsonNode& host = out["hosts"][0];
             const JsonNode& mark = host["registration"]["markOfTheWeb"];
             EXPECT_TRUE(mark["present"].flag);
             EXPECT_TRUE(mark["zoneId"].IsNull());
             EXPECT_EQ(refused, mark["problem"].text);
             EXPECT_EQ(refused, listed(host["installation"], "Kestrane.dll")["problem"].text);
             EXPECT_EQ(3.0, listed(host["installation"], "KestraneDOCXCOM.dll")["zoneId"].number);
         }},
        {{"collect", "--out", bundle, "--json"},
         0,
         [&](const JsonNode&) {
             std::string error;
             auto document = ParseJson(ReadFile(bundle), error);
             ASSERT_TRUE(document) << error;
             const JsonNode& installation = (*document)["hosts"][0]["status"]["installation"];
             EXPECT_EQ(refused, listed(installation, "Kestrane.dll")["problem"].text);
             EXPECT_EQ(3.0, listed(installation, "KestraneDOCXCOM.dll")["zoneId"].number);
         }},
        {{"unblock", install.File(""), "--json"},
         1,
         [&](const JsonNode& out) {
             ASSERT_EQ(1u, out["unblocked"].items.size());
             EXPECT_EQ("KestraneDOCXCOM.dll", out["unblocked"][0]["name"].text);
             ASSERT_EQ(1u, out["failed"].items.size());
             EXPECT_EQ("Kestrane.dll", out["failed"][0]["name"].text);
             EXPECT_EQ(refused, out["failed"][0]["problem"].text);
             struct stat info {};
             EXPECT_EQ(0, lstat(fifo.path().c_str(), &info));
             EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was not left alone";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Bounded<DiagRun> bounded = RunCommandBounded(c.args, [&] { fifo.Release(); });
        EXPECT_FALSE(bounded.hung) << "it waited on the FIFO";
        EXPECT_EQ(c.code, bounded.result.code) << bounded.result.err;
        c.check(ParseOutput(bounded.result));
    }
}
#endif

// The program App Paths names is read for Office's bitness and version; a
// FIFO or a named pipe there gives neither, and status goes on.
TEST_P(SpecialFileTest, AFifoOrPipeAsOfficesProgramIsNotWaitedOn) {
#ifdef _WIN32
    const NamedPipe blocker;
#else
    const Fifo blocker(install.File("WINWORD.EXE"));
#endif
    ASSERT_TRUE(blocker.made());
    PutMachineText(kWordAppPaths, nullptr, FromUtf8(blocker.path()), KEY_WOW64_64KEY);
    const Bounded<DiagRun> bounded = RunCommandBounded({"status", "DOCX", "--json"}, [&] { blocker.Release(); });
    EXPECT_FALSE(bounded.hung) << "it waited on " << blocker.path();
    ASSERT_EQ(0, bounded.result.code) << bounded.result.err;
    const JsonNode out = ParseOutput(bounded.result);
    const JsonNode& product = out["hosts"][0]["office"]["product"];
    EXPECT_EQ("App Paths", product["source"].text);
    EXPECT_TRUE(product["bits"].IsNull());
    EXPECT_TRUE(product["version"].IsNull());
}

}  // namespace

}  // namespace kestrane
