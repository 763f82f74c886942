// A script host as the add-in's client: the system's cscript of this
// process's bitness runs one script (named by the build) that creates the
// add-in by its ProgId and calls a method by name. What the script saw comes
// back as its exit code; what the module did, from the registry.

#include <memory>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox_support.h"

#ifndef KESTRANE_CLIENT_SCRIPT
#error "KESTRANE_CLIENT_SCRIPT must name the client script"
#endif

namespace kestrane {

namespace {

// Runs "<system folder>\cscript.exe //nologo <script> <progId>" and gives its
// exit code. A 32-bit process reaches the 32-bit script host through the same
// folder name.
DWORD RunClientScript(const std::wstring& progId) {
    wchar_t systemFolder[MAX_PATH] = {};
    EXPECT_NE(0u, GetSystemDirectoryW(systemFolder, MAX_PATH));
    std::wstring commandLine = L"\"" + std::wstring(systemFolder) + L"\\cscript.exe\" //nologo \"" +
                               WindowsPath(KESTRANE_CLIENT_SCRIPT) + L"\" " + progId;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created)) {
        ADD_FAILURE() << "cannot start cscript: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
        return 0;
    }
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), INFINITE));
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &exitCode));
    return exitCode;
}

class ScriptClientTest : public TracedTest {
protected:
    void SetUp() override {
        TracedTest::SetUp();
        copy_ = std::make_unique<ModuleCopy>(CurrentTestName());
        registration_ = std::make_unique<ClassRegistration>(copy_->ModulePath());
    }
    void TearDown() override {
        registration_.reset();
        copy_.reset();
        TracedTest::TearDown();
    }
    const ModuleCopy& copy() const { return *copy_; }

    // The steps from the script's CreateObject up to the failed activation
    // its method call caused, the last one left to the caller.
    std::vector<Step> StepsUpToActivation() const {
        return {{L"INFO", L"dll_get_class_object", kWord.clsidText, S_OK},
                {L"INFO", L"class_factory_create_instance", L"Creating native shim COM instance.", S_OK},
                {L"INFO", L"shim_ctor", L"Native shim object constructed.", S_OK},
                {L"INFO", L"managed_load_start", L"Beginning managed add-in activation.", S_OK},
                {L"INFO", L"managed_load_paths", copy_->AssemblyPath(kWord), S_OK}};
    }
    void ExpectModuleIdentity() const {
        EXPECT_EQ(copy_->ModulePath(), TraceValue(kWord, L"NativeShimModulePath"));
        EXPECT_EQ(std::wstring(ExpectedBitness()), TraceValue(kWord, L"ProcessBitness"))
            << "the script host of the other bitness ran";
    }

private:
    std::unique_ptr<ModuleCopy> copy_;
    std::unique_ptr<ClassRegistration> registration_;
};

TEST_F(ScriptClientTest, ScriptSeesTheMissingAssemblyCode) {
    const HRESULT fileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CodeText(fileNotFound), CodeText(static_cast<HRESULT>(RunClientScript(kWord.progId))));
    std::vector<Step> expected = StepsUpToActivation();
    expected.push_back({L"ERROR", L"managed_load_missing_assembly", copy().AssemblyPath(kWord), fileNotFound});
    EXPECT_EQ(expected, TraceSteps(kWord));
    ExpectModuleIdentity();
}

TEST_F(ScriptClientTest, ScriptSeesTheRuntimeFailureCode) {
    copy().PlacePlaceholderAssembly(kWord);
    const auto seen = static_cast<HRESULT>(RunClientScript(kWord.progId));
    std::vector<Step> steps = TraceSteps(kWord);
    ASSERT_EQ(StepsUpToActivation().size() + 1, steps.size());
    const Step failure = steps.back();
    steps.pop_back();
    EXPECT_EQ(StepsUpToActivation(), steps);
    EXPECT_EQ(std::wstring(L"ERROR"), failure.status);
    EXPECT_EQ(std::wstring(L"managed_load_exception"), failure.stage);
    EXPECT_LT(failure.hr, 0);
    EXPECT_EQ(CodeText(failure.hr), CodeText(seen)) << "the script sees the code the trace names";
    if (RunningUnderWine()) {
        EXPECT_EQ("0x80131700", CodeText(seen)) << "Wine's mscoree refuses to start a runtime";
    }
    ExpectModuleIdentity();
}

}  // namespace

}  // namespace kestrane
