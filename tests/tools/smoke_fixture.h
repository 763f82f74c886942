#pragma once
// The smoke command's fixture: the fake COM server loaded and scripted
// through its exports, and the command run against it.

#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/fake_server.h"

namespace kestrane {

// The entry of `calls` for the call `name`; a failure of the test when there is none.
const JsonNode& Call(const JsonNode& calls, const std::string& name);
// The calls marked failed, in order.
std::vector<std::string> FailedCalls(const JsonNode& calls);

class SmokeTest : public DiagTest {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename Function>
    Function Export(const char* name) {
        return reinterpret_cast<Function>(GetExport(server_, name));
    }
    // `smoke` with `args`, which must leave the registry as it was.
    DiagRun Smoke(std::vector<std::string> args);

    UniqueModule server_;
    FakeServerResetFunction reset_ = nullptr;
    FakeServerFailFunction fail_ = nullptr;
    FakeServerFlagFunction refuseRibbon_ = nullptr;
    FakeServerFlagFunction leak_ = nullptr;
    FakeServerCallLogFunction log_ = nullptr;
    FakeServerRibbonXmlFunction ribbonXml_ = nullptr;
    FakeServerAskForPaneFunction askForPane_ = nullptr;
    FakeServerCreatePaneLateFunction createPaneLate_ = nullptr;
};

}  // namespace kestrane
