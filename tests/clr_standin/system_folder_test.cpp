// In a prefix whose system folder holds the stand-in: the module, in a
// process that loaded nothing beforehand, finds mscoree.dll there and goes
// the whole way, activation to the Connect's release.

#include <string>
#include <vector>

#include "tests/clr_standin/session_support.h"
#include "tests/support/lower.h"

namespace kestrane {

namespace {

using SystemFolderTest = SessionTest;

// The run leaves two records: the lines the session prints and the journal, whose path the child
// process inherits through the environment. Both must tell the same story.
TEST_F(SystemFolderTest, TheModuleLoadsTheMscoreeOfTheSystemFolder) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemDirectoryW(folder, MAX_PATH));
    const SessionOutput session = RunSession({L"--module", copy().ModulePath(), L"--objects", L"1"});
    ASSERT_TRUE(session.finished);
    ASSERT_EQ(5u, session.lines.size()) << ::testing::PrintToString(session.lines);
    EXPECT_EQ("object 1 OnConnection 0x00000000", session.lines[0]);
    EXPECT_EQ("object 1 OnStartupComplete 0x00000000", session.lines[1]);
    EXPECT_EQ("object 1 Release 0", session.lines[2]);
    // Windows paths ignore case, so both sides are lowered before the file that was really loaded
    // is compared with the one in the system folder.
    EXPECT_EQ(Lower("mscoree standin " + Narrow(std::wstring(folder) + L"\\mscoree.dll")), Lower(session.lines[3]));
    EXPECT_EQ("DllCanUnloadNow 0x00000000", session.lines[4]);

    EXPECT_EQ((std::vector<std::string>{
                  "connect unknown.HandedOut",
                  "helper Activate",
                  "clr ICLRRuntimeHost.ExecuteInDefaultAppDomain",
                  "connect unknown.QueryInterface",
                  "connect unknown.QueryInterface",
                  "connect unknown.QueryInterface",
                  "connect extensibility.OnConnection",
                  "connect extensibility.OnStartupComplete",
                  "connect ribbon.Release",
                  "connect extensibility.Release",
                  "connect dispatch.Release",
                  "connect unknown.Release",
                  "helper ReleaseHandle",
                  "clr ICLRRuntimeHost.ExecuteInDefaultAppDomain",
              }),
              journal().Calls());
    for (const JournalLine& fault : journal().From("fault")) ADD_FAILURE() << fault.text;
    const std::vector<Step> steps = TraceSteps(kWord);
    // Six steps run from the class object request to managed_load_complete, which therefore sits
    // at index 5, and OnConnection adds its start and its completion: 6 + 2 = 8. OnStartupComplete
    // leaves no step.
    ASSERT_EQ(8u, steps.size());
    EXPECT_EQ((Step{L"SUCCESS", L"managed_load_complete", L"KestraneDOCX.Connect", S_OK}), steps[5]);
}

}  // namespace

}  // namespace kestrane
