#pragma once
// A shim on the Linux platform layer: its module file in a fresh folder,
// the Word host's switch on, and the fake runtime handing out Connect objects.

#include <string>
#include <vector>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_text.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "platform/testing/registry.h"
#include "server/class_factory.h"
#include "server/entry_points.h"
#include "server/module_lifetime.h"
#include "shim/shim_addin.h"
#include "tests/support/fake_managed.h"
#include "tests/support/pane_host.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

// One history line taken apart.
struct TracedStep {
    std::string status;
    std::string stage;
    std::string detail;
    std::string hr;
    bool operator==(const TracedStep&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TracedStep& step);

// The host's history since the fixture began, oldest first.
std::vector<TracedStep> Steps(const AddinSpec& spec = DOCX_SPEC);
// Just "STATUS stage" of each step, for compact sequence checks.
std::vector<std::string> StageSequence(const AddinSpec& spec = DOCX_SPEC);

class ShimTest : public RegistryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts (or removes) the Word add-in assembly beside the module.
    void PlaceAssembly(bool present);
    std::string AssemblyPath() const { return directory_ + "/KestraneDOCXCOM.dll"; }

    // A shim object for `host`, made by its class factory: the module's own
    // for the hosts of the build, a factory made here for another (kWordWithPanes).
    ComPtr<IDTExtensibility2> CreateShim(const AddinSpec& host = DOCX_SPEC);

    FakeRuntime& runtime() { return TheFakeRuntime(); }

    std::string directory_;
    HMODULE savedModule_ = nullptr;
    int32_t objectCountAtStart_ = 0;
};

}  // namespace kestrane
