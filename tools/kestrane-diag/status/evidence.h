#pragma once
// What a traced failure can be blamed on, and what the trace proves: a cause
// found on the machine is named as a failure's likely reason only where the
// failure's stage and result code fit it, and a start that got through
// activation proves the managed runtime is there, whatever the registry says.

#include <optional>
#include <string>
#include <vector>

#include "diagnostics/trace_vocabulary.h"
#include "platform/win32.h"
#include "tools/kestrane-diag/cli/host_choice.h"

namespace kestrane::diag {

// The ids of the causes that can lead to a failure at `stage` with `code`.
// Empty for a failure that is its own explanation (a missing assembly, a
// Connect that throws) or one that no cause found here explains.
std::vector<std::string> CausesThatFit(std::optional<TraceStage> stage, std::optional<HRESULT> code);

// Whether the latest activation attempt in the host's history completed:
// then the managed runtime ran the add-in.
bool ActivationSucceeded(const AddinSpec& host);

}  // namespace kestrane::diag
