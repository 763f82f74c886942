#pragma once
// What registration writes for one host: the COM class, its ProgId, the
// same for its task pane control when it has one, and Office's add-in entry.
// The paths lie below the scope's root, HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE (registration_scope.h), and are the same for both.
// `register` writes exactly these values, `unregister` removes exactly these,
// and the MSIs' registry tables hold exactly these.

#include <vector>

#include "hosts/host_table.h"
#include "registration/registry_value.h"

namespace kestrane {

struct PlannedValue {
    WString keyPath;  // below the scope's root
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
