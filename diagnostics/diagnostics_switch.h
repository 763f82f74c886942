#pragma once
// The per-host diagnostics switch, read afresh at every step, so that turning
// it on or off takes effect without restarting Office.

#include "hosts/host_table.h"

namespace kestrane {

// Reads the host's "Enabled" switch afresh; off when anything is missing.
bool IsRegistryDiagnosticsEnabled(const AddinSpec& spec);

}  // namespace kestrane
