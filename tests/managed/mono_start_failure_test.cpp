// Runs in its own process: the first activation there names a shim folder
// without Kestrane.Activation.dll, so the helper can never be started.

#include "tests/managed/managed_fixture.h"

namespace {

TEST(MonoStart, ShimFolderWithoutTheHelperComesBackAsAnExceptionSayingSo) {
    for (int attemptNumber = 0; attemptNumber < 2; ++attemptNumber) {
        Attempt attempt;
        Activate(FixturePath("no-helper"), FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.Connect",
                 attempt);
        EXPECT_EQ(attempt.step, ActivationStep::Exception);
        EXPECT_EQ(static_cast<uint32_t>(attempt.hresult), 0x80070002u);
        std::string text = ToUtf8(attempt.errorText);
        EXPECT_NE(text.find("activation helper could not be started"), std::string::npos) << text;
        EXPECT_NE(text.find(ToUtf8(FixturePath("no-helper/Kestrane.Activation.dll"))), std::string::npos) << text;
        EXPECT_FALSE(attempt.unknown);
        EXPECT_FALSE(attempt.handle.HasTarget());
    }
}

}  // namespace
