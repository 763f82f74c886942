#pragma once
// What per-user registration writes for one host: the COM class, its ProgId,
// the same for its task pane control when it has one, and Office's add-in
// entry, all below HKEY_CURRENT_USER. `register` writes exactly these values,
// `unregister` removes exactly these, and the MSI's registry table holds
// exactly these.

#include <vector>

#include "hosts/host_table.h"
#include "registration/registry_value.h"

namespace kestrane {

struct PlannedValue {
    WString keyPath;  // below HKEY_CURRENT_USER
    WString name;     // empty for the default value
    RegistryValue value;
};

// Whether a path holds an environment variable ("%USERNAME%"): it is then
// written as REG_EXPAND_SZ, which COM expands.
bool HoldsEnvironmentVariable(const WString& text);

// The task pane control class's name: the host's friendly name and " task pane".
WString TaskPaneControlName(const AddinSpec& host);

// In the order they are written: the classes before Office's entry, so that
// Office never finds an entry whose class or pane control is missing.
std::vector<PlannedValue> RegistrationValues(const AddinSpec& host, const WString& modulePath);

// Every key the values lie in, and each of their parents, deepest first.
std::vector<WString> RegistrationKeysDeepestFirst(const AddinSpec& host);

}  // namespace kestrane
