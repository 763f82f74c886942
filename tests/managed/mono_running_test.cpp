// Runs in its own process, which starts Mono itself before the first
// activation, as a process does where another product's module got there
// first. Mono aborts the process on a second start: the activation must take
// the runtime that is running.

#include <mono/jit/jit.h>
#include <mono/metadata/mono-config.h>

#include "tests/managed/managed_fixture.h"

namespace kestrane {

namespace {

TEST(MonoRunning, ActivationTakesTheRuntimeAnotherModuleStarted) {
    // As any host starts it: its configuration first, then the root domain.
    mono_config_parse(nullptr);
    ASSERT_NE(nullptr, mono_jit_init_version("another product", "v4.0.30319"));
    Attempt attempt;
    Activate(FixturePath("module"), FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.Connect", attempt);
    EXPECT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
    EXPECT_TRUE(attempt.unknown);
    EXPECT_TRUE(attempt.handle.HasTarget());
}

}  // namespace

}  // namespace kestrane
