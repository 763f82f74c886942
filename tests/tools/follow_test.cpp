// `trace HOST --follow`: each new line once, in order, as the DLL writes it;
// the history's own rolling does not repeat or lose lines; Ctrl+C ends it.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "diagnostics/trace_step.h"
#include "platform/system_info.h"
#include "platform/testing/interrupts.h"
#include "tests/tools/diag_fixture.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane {

namespace {

// One comparison of two reads of the trace history: `before` is the earlier read, `after` the
// later one, and `added` the lines NewTraceLines must return for the pair, oldest first.
struct NewLinesCase {
    const char* name;
    std::vector<WString> before;
    std::vector<WString> after;
    std::vector<WString> added;
};

// GoogleTest finds this overload by the argument's type and uses it whenever it prints the
// parameter, so a failure shows the case's name instead of a dump of the struct.
void PrintTo(const NewLinesCase& c, std::ostream* out) { *out << c.name; }

std::vector<WString> Lines(std::initializer_list<const char*> texts) {
    std::vector<WString> lines;
    for (const char* text : texts) lines.push_back(FromUtf8(text));
    return lines;
}

// The name becomes part of the test's full name, so each case needs its own, made of letters,
// digits and underscores only; GoogleTest refuses duplicates and other characters.
std::string NewLinesCaseName(const ::testing::TestParamInfo<NewLinesCase>& info) { return info.param.name; }

class NewTraceLinesTest : public ::testing::TestWithParam<NewLinesCase> {};

TEST_P(NewTraceLinesTest, GivesWhatTheHistoryGainedSinceTheLastRead) {
    const NewLinesCase& c = GetParam();
    EXPECT_EQ(c.added, diag::NewTraceLines(c.before, c.after));
}

// New lines are what follows the longest tail of `before` that is also a head of `after`. For
// "Rolled", the tail b, c heads b, c, d, so only d is new. For "RepeatedLines" an overlap of two x
// leaves one new line, while an overlap of one would wrongly give two. With no overlap, as in
// "ClearedAndWrittenAgain", the whole of `after` is new.
INSTANTIATE_TEST_SUITE_P(
    Histories, NewTraceLinesTest,
    ::testing::Values(NewLinesCase{"NothingNew", Lines({"a", "b"}), Lines({"a", "b"}), {}},
                      NewLinesCase{"Appended", Lines({"a", "b"}), Lines({"a", "b", "c", "d"}), Lines({"c", "d"})},
                      NewLinesCase{"FromNothing", {}, Lines({"a"}), Lines({"a"})},
                      // Full history: the oldest lines fall out as new ones come.
                      NewLinesCase{"Rolled", Lines({"a", "b", "c"}), Lines({"b", "c", "d"}), Lines({"d"})},
                      NewLinesCase{"RolledByTwo", Lines({"a", "b", "c"}), Lines({"c", "d", "e"}), Lines({"d", "e"})},
                      // Two steps in one millisecond read the same: the overlap is taken longest.
                      NewLinesCase{"RepeatedLines", Lines({"x", "x"}), Lines({"x", "x", "x"}), Lines({"x"})},
                      NewLinesCase{"Cleared", Lines({"a", "b"}), {}, {}},
                      NewLinesCase{"ClearedAndWrittenAgain", Lines({"a", "b"}), Lines({"c"}), Lines({"c"})},
                      NewLinesCase{"RolledPastEverythingSeen", Lines({"a", "b"}), Lines({"c", "d", "e"}),
                                   Lines({"c", "d", "e"})}),
    NewLinesCaseName);

// Runs the follow command on DOCX's trace with the DOCX switch on. The interrupt flag outlives a
// single test, so it is cleared both before and after each one: left set by CtrlCEndsIt, it could
// end the next test's follow at once.
class FollowTest : public DiagTest {
protected:
    void SetUp() override {
        DiagTest::SetUp();
        SetSwitch(DOCX_SPEC, true);
        SetInterrupted(false);
    }
    // The flag is cleared before the base class takes its own set-up down, the reverse of the
    // order in SetUp.
    void TearDown() override {
        SetInterrupted(false);
        DiagTest::TearDown();
    }
    // Writes one trace line that differs from the others only in its number, so a test can find it
    // again: Step(3) is printed as "[INFO] idispatch_invoke :: click 3 :: 0x00000000 (S_OK)".
    static void Step(int n) {
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), FromUtf8("click " + std::to_string(n)).c_str(),
                  S_OK, WIDE(""));
    }
};
KESTRANE_DIAG_BACKENDS(FollowTest);

TEST_P(FollowTest, PrintsEachNewLineOnceInOrder) {
    Step(0);  // before the follow starts: counted, not printed again
    std::atomic<bool> started{false};
    // The writer waits for `started`, so its delay counts from the moment the follow thread runs
    // and not from the thread's own creation, which may come earlier.
    std::thread writer([&] {
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Time for the follow to read what was there before; the header says it did.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // Odd steps are followed by 5 ms and even ones by 250 ms, so 1 and 2, 3 and 4, 5 and 6
        // come as close pairs with a gap between pairs. That tries both several lines in one read
        // and lines spread over reads. The pauses add up to 765 ms, which with the 600 ms above
        // stays well inside the 3 second timeout.
        for (int i = 1; i <= 6; ++i) {
            Step(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 5 : 250));
        }
    });
    auto follow = std::async(std::launch::async, [&] {
        started = true;
        return RunDiagCommand({"trace", "DOCX", "--follow", "--timeout", "3"});
    });
    DiagRun run = follow.get();
    writer.join();
    EXPECT_EQ(0, run.code) << run.err;
    // Position 0 demands that the header is the very first output. Its count of 1 is Step(0),
    // which shows that the line was read before the writer began.
    EXPECT_EQ(0u, run.out.find("DOCX RecentTrace, following (1 line(s) so far); Ctrl+C ends\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("click 0")) << run.out;
    size_t at = 0;
    // Each search starts at the previous match, so a line printed too early is not found and the
    // order is checked along with the presence. The second search, from one past the match,
    // catches a repeat.
    for (int i = 1; i <= 6; ++i) {
        const std::string click = "[INFO] idispatch_invoke :: click " + std::to_string(i) + " :: 0x00000000 (S_OK)\n";
        const size_t found = run.out.find(click, at);
        ASSERT_NE(std::string::npos, found) << click << " missing or out of order in:\n" << run.out;
        EXPECT_EQ(std::string::npos, run.out.find(click, found + 1)) << click << " printed twice";
        at = found;
    }
}

TEST_P(FollowTest, JsonGivesOneObjectPerLine) {
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 1; i <= 3; ++i) Step(i);
    });
    DiagRun run = RunDiagCommand({"trace", "DOCX", "--follow", "--timeout", "1.5", "--json"});
    // Joined before the first ASSERT, which returns from the test when it fails: destroying a
    // std::thread that is still joinable ends the whole process.
    writer.join();
    ASSERT_EQ(0, run.code) << run.err;
    std::vector<std::string> records;
    // Cuts the output at each newline; text after the last newline would not become a record.
    // Exactly three records therefore also means that no header line is printed with --json.
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(run.out.substr(start, end - start));
    // Three steps written close together may reach one read or several; each
    // is one record all the same.
    ASSERT_EQ(3u, records.size()) << run.out;
    for (int i = 0; i < 3; ++i) {
        std::string error;
        auto record = ParseJson(records[i], error);
        ASSERT_TRUE(record) << error << ": " << records[i];
        EXPECT_EQ("trace", (*record)["command"].text);
        EXPECT_EQ("DOCX", (*record)["host"].text);
        EXPECT_EQ("click " + std::to_string(i + 1), (*record)["detail"].text);
        EXPECT_EQ("idispatch_invoke", (*record)["stage"].text);
    }
}

TEST_P(FollowTest, CtrlCEndsIt) {
    // The 20 second timeout is far longer than the 5 seconds waited below, so a finished run can
    // only have been ended by the interrupt. Should the wait fail, the future's destructor still
    // blocks until the command returns.
    auto follow = std::async(std::launch::async, [] {
        return RunDiagCommand({"trace", "DOCX", "--follow", "--timeout", "20"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto interrupted = std::chrono::steady_clock::now();
    SetInterrupted(true);
    ASSERT_EQ(std::future_status::ready, follow.wait_for(std::chrono::seconds(5))) << "the follow did not end";
    // Ending by Ctrl+C must be prompt as well as certain, and it counts as success: the exit code
    // is 0.
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(2));
    EXPECT_EQ(0, follow.get().code);
}

#ifndef _WIN32
// The registry file's lock taken as another process would take it: flock
// locks belong to an open of the file, so this one stands in the tool's way.
class HeldLock {
public:
    // Blocks until the exclusive lock is granted. If the open or the lock fails, Held() stays
    // false, so a test must check it before relying on the lock. The lock file is created when it
    // does not exist yet.
    explicit HeldLock(const std::string& registryFile)
        : fd_(open((registryFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
    }
    // Closing the descriptor also drops a lock that was not released, so a test that returns early
    // does not leave the registry locked.
    ~HeldLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool Held() const { return held_; }
    // Gives the lock up but keeps the file open; the destructor closes it later.
    void Release() {
        flock(fd_, LOCK_UN);
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
};

// A read that fails while another process holds the registry longer than a
// read waits is no empty history: what was there is not printed again.
TEST_P(FollowTest, AReadThatFailsIsNoEmptyHistory) {
    if (!FileBacked()) GTEST_SKIP() << "only the registry file has a lock another process can hold";
    // Forty lines exist before the follow starts. A failed read taken for an empty history would
    // make the next good read see all of them as new and print them again.
    for (int i = 0; i < 40; ++i) Step(i);
    auto follow = std::async(std::launch::async, [] {
        return RunDiagCommand({"trace", "DOCX", "--follow", "--timeout", "8"});
    });
    // Lets the follow make its first good read before the lock is taken. Without one, the run
    // would take the path that AHistoryNeverReadFailsTheRun covers.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        HeldLock lock(RegistryFilePath());
        ASSERT_TRUE(lock.Held());
        // Longer than a read waits for the lock: at least one read fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        lock.Release();
    }
    for (int i = 100; i < 112; ++i) Step(i);
    DiagRun run = follow.get();
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(0u, run.out.find("DOCX RecentTrace, following (40 line(s) so far)")) << run.out;
    // The trailing " ::" closes the number: without it, a search for "click 1" would also match
    // "click 10" or "click 100" and report a repeat that never happened.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(std::string::npos, run.out.find("click " + std::to_string(i) + " ::")) << "line " << i << " again";
    for (int i = 100; i < 112; ++i) {
        const std::string click = "click " + std::to_string(i) + " ::";
        const size_t found = run.out.find(click);
        EXPECT_NE(std::string::npos, found) << click << " missing:\n" << run.out;
        EXPECT_EQ(std::string::npos, run.out.find(click, found + 1)) << click << " twice";
    }
    // Said once, with what to expect.
    const std::string said = "DOCX: the trace cannot be read just now";
    // The lock is held long enough for more than one failed attempt, yet the message must appear
    // exactly once.
    const size_t first = run.err.find(said);
    EXPECT_NE(std::string::npos, first) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find(said, first + 1)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("waiting and trying again")) << run.err;
}

TEST_P(FollowTest, AHistoryNeverReadFailsTheRun) {
    if (!FileBacked()) GTEST_SKIP() << "only the registry file has a lock another process can hold";
    // Held until the test returns, so both commands below meet a locked registry from start to
    // end.
    HeldLock lock(RegistryFilePath());
    ASSERT_TRUE(lock.Held());
    DiagRun run = RunDiagCommand({"trace", "DOCX", "--follow", "--timeout", "1"});
    EXPECT_EQ(1, run.code);
    // Not even the header is printed, since the number of lines so far was never known.
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("could not be read before the time was up; try again")) << run.err;
    // Without --follow, the same refusal, never "0 line(s)".
    DiagRun once = RunDiagCommand({"trace", "DOCX"});
    EXPECT_EQ(1, once.code);
    EXPECT_EQ(std::string::npos, once.out.find("line(s)")) << once.out;
    EXPECT_NE(std::string::npos, once.err.find("the trace cannot be read just now")) << once.err;
}
#endif

TEST_P(FollowTest, FollowOptionsAreChecked) {
    // The first set gives a timeout without --follow; the others give zero, a word and a negative
    // number. All are usage errors with exit code 2, apart from the 1 of a trace that cannot be
    // read, and the message must name the option.
    for (const auto& args : std::vector<std::vector<std::string>>{{"trace", "DOCX", "--timeout", "2"},
                                                                  {"trace", "DOCX", "--follow", "--timeout", "0"},
                                                                  {"trace", "DOCX", "--follow", "--timeout", "soon"},
                                                                  {"trace", "DOCX", "--follow", "--timeout", "-1"}}) {
        DiagRun run = RunDiagCommand(args);
        EXPECT_EQ(2, run.code) << args.back();
        EXPECT_NE(std::string::npos, run.err.find("--timeout")) << run.err;
    }
}

}  // namespace

}  // namespace kestrane
