#pragma once
// The ways Office refuses the add-in, found in what `status` gathered: each
// in one sentence with its remedy, the blocking ones first, in the order in
// which Office meets them on its way to the add-in.

#include <vector>

#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {

std::vector<Cause> FindCauses(const HostStatus& status, const MachineFacts& machine, const StatusOptions& options);

}  // namespace kestrane::diag
