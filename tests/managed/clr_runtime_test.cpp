// The .NET Framework runtime under Wine, which has no CLR to start: the
// failure must come back as an Exception outcome naming the call that failed,
// and mscoree.dll must not be touched before the first activation.

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/managed_runtime.h"

namespace kestrane {

namespace {

TEST(ClrRuntime, LoadsMscoreeOnFirstUseAndReportsTheCallThatCouldNotStartTheClr) {
    EXPECT_EQ(GetModuleHandleW(L"mscoree.dll"), nullptr) << "mscoree.dll loaded before any activation";

    for (int attemptNumber = 0; attemptNumber < 2; ++attemptNumber) {
        ActivationOutcome outcome;
        TheManagedRuntime().Activate({L"C:\\addins", L"C:\\addins\\KestraneDOCXCOM.dll", L"KestraneDOCX.Connect"},
                                     outcome);
        ComPtr<IUnknown> unknown;
        unknown.attach(outcome.unknown);

        EXPECT_EQ(outcome.step, ActivationStep::Exception);
        // CLR_E_SHIM_RUNTIMELOAD: Wine's mscoree without wine-mono.
        EXPECT_EQ(static_cast<uint32_t>(outcome.hresult), 0x80131700u);
        std::string text = ToUtf8(outcome.errorText);
        EXPECT_NE(text.find("ICLRRuntimeInfo::GetInterface"), std::string::npos) << text;
        EXPECT_FALSE(unknown);
        EXPECT_EQ(outcome.objectHandle, nullptr);
    }
    EXPECT_NE(GetModuleHandleW(L"mscoree.dll"), nullptr);
}

}  // namespace

}  // namespace kestrane
