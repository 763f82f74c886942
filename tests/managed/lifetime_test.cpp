// The object handle keeps the Connect object alive after the native side has
// let go of its IUnknown, and ReleaseObjectHandle lets it be collected.

#include <thread>

#include "tests/managed/managed_fixture.h"

namespace kestrane {

namespace {

TEST(ManagedObjectLifetime, HandleKeepsTheConnectAliveUntilReleased) {
    Attempt tracked;
    // Created on a thread that then ends, so no stale reference to the object
    // can stay on a stack that Mono's conservative collector scans.
    std::thread([&] {
        Activate(FixturePath("module"), FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.TrackedConnect",
                 tracked);
        tracked.unknown.reset();
    }).join();
    ASSERT_EQ(tracked.step, ActivationStep::Created) << ToUtf8(tracked.errorText);
    ASSERT_TRUE(tracked.handle.HasTarget());

    Attempt probeAttempt;
    ComPtr<IActivationProbe> probe;
    ActivateProbe(FixturePath("module"), probeAttempt, probe);
    int32_t alive = -1;
    ASSERT_EQ(probe->IsLatestTrackedAlive(&alive), S_OK);
    EXPECT_EQ(alive, 1) << "collected while its handle was held";

    tracked.handle.Clear();
    ASSERT_EQ(probe->IsLatestTrackedAlive(&alive), S_OK);
    EXPECT_EQ(alive, 0) << "still alive after its handle was released";
}

}  // namespace

}  // namespace kestrane
