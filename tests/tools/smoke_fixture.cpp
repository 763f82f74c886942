/*
 * Loads the fake COM server, scripts it through its exports and runs the smoke command against it,
 * with lookups for the calls in the JSON report. SetUp has to resolve every export before a test
 * can script the server. A script stays in force until the next reset_, so tests reset between
 * runs that need different ones.
 */
#include "tests/tools/smoke_fixture.h"

namespace kestrane {

const JsonNode& Call(const JsonNode& calls, const std::string& name) {
    for (const auto& call : calls.items)
        if (call["call"].text == name) return call;
    // This records a failure without ending the test, because the function still owes its caller a
    // reference.
    ADD_FAILURE() << "no call " << name;
    return calls[calls.items.size()];
}

std::vector<std::string> FailedCalls(const JsonNode& calls) {
    std::vector<std::string> failed;
    for (const auto& call : calls.items)
        if (call["failed"].flag) failed.push_back(call["call"].text);
    return failed;
}

void SmokeTest::SetUp() {
    DiagTest::SetUp();
    std::string error;
    server_ = LoadModule(FromUtf8(FakeServerPath()), error);
    ASSERT_TRUE(server_) << error;
    reset_ = Export<FakeServerResetFunction>("FakeServerReset");
    fail_ = Export<FakeServerFailFunction>("FakeServerFail");
    refuseRibbon_ = Export<FakeServerFlagFunction>("FakeServerRefuseRibbon");
    leak_ = Export<FakeServerFlagFunction>("FakeServerLeakReference");
    log_ = Export<FakeServerCallLogFunction>("FakeServerCallLog");
    ribbonXml_ = Export<FakeServerRibbonXmlFunction>("FakeServerRibbonXml");
    askForPane_ = Export<FakeServerAskForPaneFunction>("FakeServerAskForPane");
    createPaneLate_ = Export<FakeServerCreatePaneLateFunction>("FakeServerCreatePaneLate");
    ASSERT_TRUE(reset_ && fail_ && refuseRibbon_ && leak_ && log_ && ribbonXml_ && askForPane_ && createPaneLate_);
    reset_();
}

void SmokeTest::TearDown() {
    // GoogleTest runs TearDown even when SetUp stopped at an assertion, and reset_ is still null
    // then.
    if (reset_) reset_();
    DiagTest::TearDown();
}

DiagRun SmokeTest::Smoke(std::vector<std::string> args) {
    // Taken after the test's own registrations, so only a change made during the run itself
    // counts.
    const std::string before = DumpRegistry();
    args.insert(args.begin(), "smoke");
    DiagRun run = RunDiagCommand(args);
    EXPECT_EQ(before, DumpRegistry()) << "smoke or the fake server wrote to the registry";
    return run;
}

}  // namespace kestrane
