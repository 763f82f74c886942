#pragma once
// `status` as JSON, for --json and for the support bundle.

#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {

// The machine, with the causes that are the machine's (said once, not per host).
Json MachineJson(const MachineFacts& machine, const StatusOptions& options, const std::vector<Cause>& causes);
Json HostJson(const HostStatus& status);
Json PeDetailsJson(const std::optional<PeDetails>& pe);
// The task pane control's ProgId and class, against the add-in's class of the same view.
Json ControlJson(const ControlRegistration& control, const std::optional<ClassRegistration>& addin);

}  // namespace kestrane::diag
