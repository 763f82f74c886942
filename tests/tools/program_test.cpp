// The kestrane-diag program itself, run as its own process against the
// registry file it shares with this one (Linux).

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_step.h"
#include "tests/tools/diag_fixture.h"

namespace kestrane {

namespace {

struct ProgramRun {
    int code = -1;
    std::string out;
};

// Runs the program with `arguments` (no shell quoting needed: the tests pass
// plain words); stderr is dropped.
ProgramRun RunProgram(const std::string& arguments) {
    ProgramRun run;
    FILE* pipe = popen((std::string(KESTRANE_DIAG_PROGRAM) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ProgramTest : public DiagTest {};
INSTANTIATE_TEST_SUITE_P(File, ProgramTest, ::testing::Values(Backend::RegistryFile), BackendName);

TEST_P(ProgramTest, SharesTheRegistryFileWithTheProcessThatTraces) {
    ProgramRun enable = RunProgram("enable DOCX");
    EXPECT_EQ(0, enable.code);
    EXPECT_EQ("DOCX: diagnostics enabled\n", enable.out);
    ASSERT_TRUE(IsRegistryDiagnosticsEnabled(DOCX_SPEC)) << "this process did not see the program's write";

    TraceStep(DOCX_SPEC, WIDE("managed_load_start"), WIDE("INFO"), WIDE("Beginning managed add-in activation."), S_OK,
              WIDE(""));
    ProgramRun trace = RunProgram("trace DOCX --json");
    EXPECT_EQ(0, trace.code);
    std::string error;
    auto parsed = ParseJson(trace.out, error);
    ASSERT_TRUE(parsed) << error << "\n" << trace.out;
    ASSERT_EQ(1u, (*parsed)["hosts"][0]["lines"].items.size());
    EXPECT_EQ("managed_load_start", (*parsed)["hosts"][0]["lines"][0]["stage"].text);

    EXPECT_EQ(0, RunProgram("disable DOCX").code);
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
}

TEST_P(ProgramTest, ExitCodesTellUsageFromFailure) {
    EXPECT_EQ(0, RunProgram("status --json").code);
    EXPECT_EQ(0, RunProgram("--help").code);
    EXPECT_EQ(2, RunProgram("").code);
    EXPECT_EQ(2, RunProgram("status Outlook").code);
    EXPECT_EQ(1, RunProgram("smoke DOCX --dll /nonexistent/libKestrane.so").code);
}

// A result that could not be written (a full disk, a closed pipe) must not
// read as success to the script that runs the tool.
TEST_P(ProgramTest, OutputThatCannotBeWrittenFailsTheRun) {
    for (const char* arguments : {"status --json", "status", "trace DOCX", "--help"}) {
        SCOPED_TRACE(arguments);
        const std::string command = std::string(KESTRANE_DIAG_PROGRAM) + " " + arguments + " >/dev/full 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(1, WEXITSTATUS(status));
        const std::string captured = std::string(KESTRANE_DIAG_PROGRAM) + " " + arguments + " 2>&1 >/dev/full";
        FILE* pipe = popen(captured.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        char buffer[512] = {};
        const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        pclose(pipe);
        EXPECT_NE(std::string::npos, std::string(buffer, n).find("the output could not be written"));
    }
}

}  // namespace

}  // namespace kestrane
