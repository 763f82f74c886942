// A mscoree.dll planted where a search by name would find it (beside the
// program, beside Kestrane.dll, in the current folder, which can be a
// document's share) is never the one the module loads: it takes mscoree.dll
// from the system folder alone. The stand-in is the planted copy, so the
// journal would show any call into it.

#include <string>
#include <vector>

#include "tests/clr_standin/session_support.h"
#include "tests/support/lower.h"

namespace kestrane {

namespace {

// The mscoree.dll of the system folder, as a process of this bitness names it.
std::wstring SystemMscoree() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\mscoree.dll";
}

using PlantedMscoreeTest = SessionTest;

TEST_F(PlantedMscoreeTest, NoCopyBesideTheProgramTheModuleOrInTheCurrentFolderIsLoaded) {
    const std::wstring programFolder = Scratch() + L"\\program";
    const std::wstring currentFolder = Scratch() + L"\\current";
    ASSERT_TRUE(CreateDirectoryW(programFolder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(currentFolder.c_str(), nullptr));
    const std::wstring program = programFolder + L"\\session.exe";
    ASSERT_TRUE(CopyFileW(SessionPath().c_str(), program.c_str(), FALSE));
    const std::vector<std::wstring> planted = {programFolder + L"\\mscoree.dll", currentFolder + L"\\mscoree.dll",
                                               copy().Folder() + L"\\mscoree.dll"};
    for (const std::wstring& copyPath : planted) ASSERT_TRUE(CopyFileW(StandinPath().c_str(), copyPath.c_str(), FALSE));
    // A native DLL first, then Wine's own: what lets a copy beside the program win a search by name.
    ScopedVariable overrides(L"WINEDLLOVERRIDES", L"mscoree=n,b");

    // The control: a search by name does find the planted copy.
    const SessionOutput search = RunSession({L"--load-by-name"}, currentFolder, program);
    ASSERT_TRUE(search.finished);
    ASSERT_EQ(1u, search.lines.size());
    EXPECT_EQ("mscoree standin " + Narrow(planted[0]), search.lines[0]);
    EXPECT_TRUE(journal().Lines().empty()) << "loading alone calls nothing";

    const SessionOutput session =
        RunSession({L"--module", copy().ModulePath(), L"--objects", L"1"}, currentFolder, program);
    ASSERT_TRUE(session.finished);
    // The system's mscoree.dll, Wine's own without a runtime behind it.
    const std::string refusal = "0x80131700";
    ASSERT_EQ(5u, session.lines.size()) << ::testing::PrintToString(session.lines);
    EXPECT_EQ("object 1 OnConnection " + refusal, session.lines[0]);
    EXPECT_EQ("object 1 OnStartupComplete " + refusal, session.lines[1]);
    EXPECT_EQ("object 1 Release 0", session.lines[2]);
    EXPECT_EQ(Lower("mscoree other " + Narrow(SystemMscoree())), Lower(session.lines[3]));
    EXPECT_EQ("DllCanUnloadNow 0x00000000", session.lines[4]);
    EXPECT_TRUE(journal().Lines().empty())
        << "no planted copy was called: " << ::testing::PrintToString(journal().Lines());
    const std::vector<Step> steps = TraceSteps(kWord);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(std::wstring(L"managed_load_exception"), steps.back().stage);
    EXPECT_NE(std::wstring::npos, steps.back().detail.find(L"ICLRRuntimeInfo::GetInterface"))
        << Narrow(steps.back().detail);

    for (const std::wstring& copyPath : planted) DeleteFileW(copyPath.c_str());
}

}  // namespace

}  // namespace kestrane
