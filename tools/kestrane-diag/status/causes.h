#pragma once
// The ways Office refuses the add-in, found in what `status` gathered: each
// in one sentence with its remedy, the blocking ones first, in the order in
// which Office meets them on its way to the add-in.

#include <vector>

#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {

// The host's own causes.
std::vector<Cause> FindCauses(const HostStatus& status);

// The causes that are the machine's, the same for every host: the .NET
// Framework and the binding log. With `runtimeRan` (an activation got
// through), a missing or low Release value is no cause, only a note.
std::vector<Cause> FindMachineCauses(const MachineFacts& machine, const StatusOptions& options, bool runtimeRan);

}  // namespace kestrane::diag
