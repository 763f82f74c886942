// Several processes tracing one host at once (two Word processes started by
// automation, say): no process may wipe or lose what another wrote. Every
// line stays while the history holds at most 40, and the newest 40 after.
// On Linux the processes share the file-backed registry; under Wine, the
// real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
extern char** environ;
#endif

#include "diagnostics/testing/append_trace.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "tests/support/registry_fixture.h"

#ifndef KESTRANE_HISTORY_WRITER
#error "KESTRANE_HISTORY_WRITER must name the writer program's file"
#endif

namespace kestrane {
namespace {

struct ConcurrentCase {
    const char* name;
    int oldLines;  // in the history before the writers start
    int writers;   // processes started at once
    int linesEach;
};

// A writer that waits longer than a step may for another to finish drops its
// line by design, so the cases keep the waits short: Wine's registry is fast
// enough for eight writers, where they meet most often; the Linux registry
// file, reread and rewritten on every call, for four.
const ConcurrentCase kCases[] = {
    {"TwoWritersOverAHistoryOfTwenty", 20, 2, 12},
    {"ThreeWritersUnderTheCap", 0, 3, 12},
    {"FourWritersPastTheCap", 0, 4, 15},
#ifdef _WIN32
    {"EightWritersUnderTheCap", 0, 8, 5},
#endif
};

void PrintTo(const ConcurrentCase& c, std::ostream* out) { *out << c.name; }

#ifdef _WIN32
std::wstring WriterPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"" KESTRANE_HISTORY_WRITER;
}

// Starts every writer, opens the gate they wait at, then waits for them.
void RunWriters(int writers, int linesEach, const std::filesystem::path& gate) {
    std::vector<PROCESS_INFORMATION> started;
    for (int w = 1; w <= writers; ++w) {
        std::wstring commandLine = L"\"" + WriterPath() + L"\" DOCX " + std::to_wstring(w) + L" " +
                                   std::to_wstring(linesEach) + L" \"" + gate.wstring() + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << GetLastError();
        started.push_back(process);
    }
    std::ofstream{gate};
    for (PROCESS_INFORMATION& process : started) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(0u, code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}
#else
std::string WriterPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / KESTRANE_HISTORY_WRITER).string();
}

void RunWriters(int writers, int linesEach, const std::filesystem::path& gate) {
    std::vector<pid_t> started;
    const std::string path = WriterPath();
    std::string gateText = gate.string();
    for (int w = 1; w <= writers; ++w) {
        std::string id = std::to_string(w), count = std::to_string(linesEach);
        char* argv[] = {const_cast<char*>(path.c_str()),
                        const_cast<char*>("DOCX"),
                        id.data(),
                        count.data(),
                        gateText.data(),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(0, posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ)) << path;
        started.push_back(pid);
    }
    std::ofstream{gate};
    for (pid_t pid : started) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
#endif

// The line numbers a writer wrote: 1 to `count`, but for those that gave way.
std::vector<int> WrittenLines(const std::filesystem::path& gate, int writer, int count) {
    std::ifstream file(gate.string() + ".gave-way." + std::to_string(writer));
    EXPECT_TRUE(file.is_open()) << "writer " << writer << " left no note";
    std::vector<int> gaveWay;
    for (int n; file >> n;) gaveWay.push_back(n);
    std::vector<int> written;
    for (int n = 1; n <= count; ++n)
        if (std::find(gaveWay.begin(), gaveWay.end(), n) == gaveWay.end()) written.push_back(n);
    return written;
}

// "writer W line N" out of a history line.
std::string DetailOf(const WString& line) {
    const std::string text = ToUtf8(line);
    const size_t start = text.find(" :: ");
    const size_t end = text.rfind(" :: ");
    return start == std::string::npos || start == end ? text : text.substr(start + 4, end - start - 4);
}

class ConcurrentHistoryTest : public ::testing::TestWithParam<ConcurrentCase> {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("kestrane-concurrent-" + std::string(GetParam().name));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
#ifndef _WIN32
        // The writers are processes of their own: they meet in the registry file.
        setenv("KESTRANE_REGISTRY_FILE", (folder_ / "hkcu.reg").c_str(), 1);
#endif
        DeleteTree(kKestraneRoot);
        SetSwitch(DOCX_SPEC, true);
    }
    void TearDown() override {
        DeleteTree(kKestraneRoot);
#ifndef _WIN32
        unsetenv("KESTRANE_REGISTRY_FILE");
#endif
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_P(ConcurrentHistoryTest, NoWriterLosesAnotherWritersLines) {
    const ConcurrentCase& c = GetParam();
    for (int n = 1; n <= c.oldLines; ++n)
        ASSERT_TRUE(AppendTrace(DOCX_SPEC, FromUtf8("old line " + std::to_string(n)))) << "old line " << n;

    RunWriters(c.writers, c.linesEach, folder_ / "go");
    // A line may give way to a history held past the DLL's bounded wait, as
    // on a loaded machine; the writer says which. No other line may be lost.
    std::map<int, std::vector<int>> written;  // writer -> the line numbers it wrote
    int newWritten = 0;
    for (int w = 1; w <= c.writers; ++w) {
        written[w] = WrittenLines(folder_ / "go", w, c.linesEach);
        newWritten += static_cast<int>(written[w].size());
    }
    ASSERT_GT(newWritten, 0) << "every line gave way: nothing was tested";
    if (newWritten < c.writers * c.linesEach)
        std::printf("note: %d line(s) gave way to the bounded wait\n", c.writers * c.linesEach - newWritten);

    std::vector<std::string> details;
    for (const WString& line : RecentTrace(DOCX_SPEC)) details.push_back(DetailOf(line));
    const int total = c.oldLines + newWritten;
    const int kept = std::min(total, static_cast<int>(kTraceHistoryLines));
    ASSERT_EQ(static_cast<size_t>(kept), details.size()) << ::testing::PrintToString(details);

    // Which lines must be there: every new line the cap leaves room for
    // (the oldest go first, whoever wrote them) and the newest old ones.
    std::map<int, std::vector<int>> seen;  // writer -> its line numbers, in history order
    std::vector<int> oldSeen;
    for (const std::string& detail : details) {
        int writer = 0, line = 0;
        if (std::sscanf(detail.c_str(), "writer %d line %d", &writer, &line) == 2) seen[writer].push_back(line);
        else if (std::sscanf(detail.c_str(), "old line %d", &line) == 1) oldSeen.push_back(line);
        else ADD_FAILURE() << "a line nobody wrote: " << detail;
    }
    const int newKept = std::min(kept, newWritten);
    int newSeen = 0;
    for (int w = 1; w <= c.writers; ++w) {
        const std::vector<int>& lines = seen[w];
        newSeen += static_cast<int>(lines.size());
        // A writer's lines are the newest it wrote, in its own order, none missing.
        ASSERT_LE(lines.size(), written[w].size()) << "writer " << w;
        const std::vector<int> newest(written[w].end() - static_cast<std::ptrdiff_t>(lines.size()), written[w].end());
        EXPECT_EQ(newest, lines) << "writer " << w;
    }
    EXPECT_EQ(newKept, newSeen) << ::testing::PrintToString(details);
    std::vector<int> expectedOld;
    for (int n = c.oldLines - (kept - newKept) + 1; n <= c.oldLines; ++n) expectedOld.push_back(n);
    EXPECT_EQ(expectedOld, oldSeen);
    if (!oldSeen.empty()) {
        EXPECT_EQ("old line " + std::to_string(oldSeen.front()), details.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Processes, ConcurrentHistoryTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrane
