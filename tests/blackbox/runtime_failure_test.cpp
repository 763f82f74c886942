// A file under the host's assembly name beside the module: activation gets
// as far as the .NET runtime, which cannot run it (under Wine it cannot even
// start), and the runtime's code comes back to the caller and into the trace.

#include <string>
#include <vector>

#include "tests/blackbox/blackbox_support.h"

namespace kestrane {

namespace {

using RuntimeFailureTest = ModuleTest;

// Wine's mscoree without wine-mono refuses to give out a runtime host.
const HRESULT kWineRuntimeRefusal = static_cast<HRESULT>(0x80131700);

// The steps of one attempt that ended in the runtime, checked piece by piece
// because the failure text is the runtime's own.
void ExpectRuntimeAttempt(const std::vector<Step>& steps, const std::wstring& assembly, HRESULT returned) {
    ASSERT_EQ(3u, steps.size());
    EXPECT_EQ((Step{L"INFO", L"managed_load_start", L"Beginning managed add-in activation.", S_OK}), steps[0]);
    EXPECT_EQ((Step{L"INFO", L"managed_load_paths", assembly, S_OK}), steps[1]);
    EXPECT_EQ(std::wstring(L"ERROR"), steps[2].status);
    EXPECT_EQ(std::wstring(L"managed_load_exception"), steps[2].stage);
    EXPECT_EQ(CodeText(returned), CodeText(steps[2].hr)) << "the returned code is the traced one";
    EXPECT_FALSE(steps[2].detail.empty()) << "the trace says what could not be started";
}

TEST_F(RuntimeFailureTest, RuntimeCodeIsReturnedAndEveryCallTriesAgain) {
    copy().PlacePlaceholderAssembly(kWord);
    ComPtr<IDTExtensibility2> addin = module().CreateAddin(kWord);
    ASSERT_TRUE(addin);
    const std::wstring assembly = copy().AssemblyPath(kWord);

    ClearTrace(kWord);
    SAFEARRAY* custom = nullptr;
    const HRESULT first = addin->OnConnection(nullptr, 1, nullptr, &custom);
    EXPECT_LT(first, 0) << CodeText(first);
    if (RunningUnderWine()) {
        EXPECT_EQ(CodeText(kWineRuntimeRefusal), CodeText(first));
    }
    ExpectRuntimeAttempt(TraceSteps(kWord), assembly, first);
    EXPECT_NE(nullptr, GetModuleHandleW(L"mscoree.dll")) << "the runtime was asked";

    ClearTrace(kWord);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"OnRibbonButton")};
    DISPID id = 0;
    EXPECT_EQ(CodeText(first), CodeText(addin->GetIDsOfNames(IID_NULL, names, 1, 0, &id)));
    ExpectRuntimeAttempt(TraceSteps(kWord), assembly, first);

    EXPECT_EQ(2u, addin->AddRef()) << "a failed attempt holds no reference on the object";
    EXPECT_EQ(1u, addin->Release());
    EXPECT_EQ(0u, addin->Release());
    addin.detach();
    EXPECT_EQ(S_OK, module().CanUnloadNow());
}

TEST_F(RuntimeFailureTest, EachHostChecksItsOwnAssemblyBeforeTheRuntime) {
    copy().PlacePlaceholderAssembly(kExcel);
    ComPtr<IDTExtensibility2> excel = module().CreateAddin(kExcel);
    ComPtr<IDTExtensibility2> word = module().CreateAddin(kWord);
    ASSERT_TRUE(excel && word);
    SAFEARRAY* custom = nullptr;
    const HRESULT excelResult = excel->OnStartupComplete(&custom);
    EXPECT_LT(excelResult, 0);
    EXPECT_EQ(std::wstring(L"managed_load_exception"), TraceValue(kExcel, L"LastStage"));
    EXPECT_EQ(CodeText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), CodeText(word->OnStartupComplete(&custom)))
        << "Word's assembly is missing even though Excel's runtime attempt came first";
    EXPECT_EQ(std::wstring(L"managed_load_missing_assembly"), TraceValue(kWord, L"LastStage"));
}

}  // namespace

}  // namespace kestrane
