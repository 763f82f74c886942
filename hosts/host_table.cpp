/*
 * Finds host records by scanning kAllHosts, either for the add-in's class identifier or for its
 * task pane control's. The pointers returned are the table's own entries, and the first match
 * wins.
 */
#include "hosts/host_table.h"

#include <cstring>

namespace kestrane {

const AddinSpec* ResolveSpec(REFCLSID clsid) noexcept {
    for (const AddinSpec* spec : kAllHosts)
        if (std::memcmp(&spec->clsid, &clsid, sizeof(CLSID)) == 0) return spec;
    return nullptr;
}

bool HasTaskPanes(const AddinSpec& host) noexcept { return host.taskPaneControl != nullptr; }

const AddinSpec* ResolveControlHost(REFCLSID clsid) noexcept {
    // Hosts without a control are skipped before their null pointer could be followed.
    for (const AddinSpec* spec : kAllHosts)
        if (spec->taskPaneControl != nullptr && std::memcmp(&spec->taskPaneControl->clsid, &clsid, sizeof(CLSID)) == 0)
            return spec;
    return nullptr;
}

WString AssemblyPathIn(WStringView folder, const AddinSpec& spec) { return JoinPath(folder, spec.managedAssemblyFile); }

}  // namespace kestrane
