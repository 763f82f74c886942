// Runs in its own process: the first activations there name a shim folder
// without Kestrane.Activation.dll. Each one says so, and once the helper is
// put in place the next one succeeds without a restart, as a repaired
// installation must.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/managed/managed_fixture.h"

namespace kestrane {

namespace {

TEST(MonoStart, AShimFolderWithoutTheHelperFailsUntilTheHelperIsPutThere) {
    char pattern[] = "/tmp/kestrane-no-helper-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::filesystem::path folder(pattern);
    const WString helperPath = FromUtf8((folder / "Kestrane.Activation.dll").string());
    for (int attemptNumber = 0; attemptNumber < 2; ++attemptNumber) {
        Attempt attempt;
        Activate(FromUtf8(folder.string()), FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.Connect",
                 attempt);
        EXPECT_EQ(attempt.step, ActivationStep::Exception);
        EXPECT_EQ(static_cast<uint32_t>(attempt.hresult), 0x80070002u);
        std::string text = ToUtf8(attempt.errorText);
        EXPECT_NE(text.find("activation helper could not be started"), std::string::npos) << text;
        EXPECT_NE(text.find(ToUtf8(helperPath)), std::string::npos) << text;
        EXPECT_FALSE(attempt.unknown);
        EXPECT_FALSE(attempt.handle.HasTarget());
    }

    std::filesystem::copy_file(ToUtf8(FixturePath("module/Kestrane.Activation.dll")),
                               folder / "Kestrane.Activation.dll");
    {
        Attempt attempt;
        Activate(FromUtf8(folder.string()), FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.Connect",
                 attempt);
        EXPECT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
        EXPECT_TRUE(attempt.unknown);
        EXPECT_TRUE(attempt.handle.HasTarget());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace kestrane
