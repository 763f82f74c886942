#pragma once
// `status` as text and as JSON, for the command and for the support bundle.

#include <ostream>

#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/status/status_report.h"

namespace diag {

void PrintMachine(const MachineFacts& machine, const StatusOptions& options, std::ostream& out);
void PrintHost(const HostStatus& status, std::ostream& out);

Json MachineJson(const MachineFacts& machine, const StatusOptions& options);
Json HostJson(const HostStatus& status);
Json PeDetailsJson(const std::optional<PeDetails>& pe);

}  // namespace diag
