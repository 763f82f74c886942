#pragma once
// `status` as text, for the command and for the support bundle's text file.

#include <ostream>

#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {

// The machine, with the causes that are the machine's (said once, not per host).
void PrintMachine(const MachineFacts& machine, const StatusOptions& options, const std::vector<Cause>& causes,
                  std::ostream& out);
void PrintHost(const HostStatus& status, std::ostream& out);

}  // namespace kestrane::diag
