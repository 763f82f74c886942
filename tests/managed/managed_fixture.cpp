/*
 * Joins relative names to the build's test folders and runs single activations, moving each raw
 * outcome into an Attempt that owns it. ActivateProbe goes through Activate, then queries the
 * created object for the probe interface. Its fatal assertions leave only the helper itself, so
 * after a failure the calling test runs on with an empty probe.
 */
#include "tests/managed/managed_fixture.h"

#include <string>

namespace kestrane {

WString FixturePath(std::string_view relative) {
    return FromUtf8(std::string(KESTRANE_FIXTURES_DIR) + "/" + std::string(relative));
}

WString OutputPath(std::string_view relative) {
    return FromUtf8(std::string(KESTRANE_OUTPUT_DIR) + "/" + std::string(relative));
}

void Activate(const WString& moduleDirectory, const WString& assemblyPath, const WString& typeName, Attempt& attempt) {
    ActivationOutcome outcome;
    TheManagedRuntime().Activate({moduleDirectory.c_str(), assemblyPath.c_str(), typeName.c_str()}, outcome);
    attempt.step = outcome.step;
    attempt.hresult = outcome.hresult;
    attempt.errorText = outcome.errorText;
    // Takes over the outcome's reference without adding one.
    attempt.unknown.attach(outcome.unknown);
    attempt.handle.SetTarget(outcome.objectHandle);
}

void ActivateProbe(const WString& moduleDirectory, Attempt& attempt, ComPtr<IActivationProbe>& probe) {
    Activate(moduleDirectory, FixturePath("module/KestraneTestAddins.dll"), u"KestraneTest.ActivationProbe", attempt);
    ASSERT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
    ASSERT_EQ(Query(attempt.unknown, IID_IActivationProbe, probe), S_OK);
}

}  // namespace kestrane
