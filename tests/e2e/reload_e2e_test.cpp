// A COM host unloads an in-process server once DllCanUnloadNow says yes, and
// loads it again when the class is asked for later; the managed runtime
// stays in the process all the while, and the module loaded again must
// activate the add-in on it, as often as that happens.

#include <algorithm>

#include "tests/e2e/installation.h"

namespace kestrane {

namespace {

using ReloadTest = InstallationTest;

TEST_F(ReloadTest, ModuleLoadedAgainActivatesTheAddinOnTheRunningRuntime) {
    Install(AddinOf("Working"));
    if (IsSkipped() || HasFatalFailure()) return;

    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        {
            ComPtr<IDTExtensibility2> shim = CreateShim();
            ASSERT_TRUE(shim);
            ComPtr<IRibbonExtensibility> ribbon;
            ASSERT_EQ(S_OK, shim->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
            OLECHAR name[] = WIDE("OnE2EEcho");
            LPOLESTR names[] = {name};
            DISPID id = -1;
            EXPECT_EQ(S_OK, ribbon->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        }
        EXPECT_EQ(S_OK, CanUnloadNow());
        const std::vector<std::string> steps = Steps();
        EXPECT_EQ(load, std::count(steps.begin(), steps.end(), "SUCCESS managed_load_complete"));
        EXPECT_EQ(0, std::count_if(steps.begin(), steps.end(),
                                   [](const std::string& step) { return step.rfind("ERROR", 0) == 0; }));
        ReloadModule();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(std::vector<std::string>(3, "constructed"), Journal());
}

}  // namespace

}  // namespace kestrane
