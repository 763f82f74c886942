#pragma once
// `status` as text, for the command and for the support bundle's text file.

#include <ostream>

#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {

void PrintMachine(const MachineFacts& machine, const StatusOptions& options, std::ostream& out);
void PrintHost(const HostStatus& status, std::ostream& out);

}  // namespace kestrane::diag
