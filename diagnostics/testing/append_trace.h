#pragma once
// Test helpers of the trace history (diagnostics/trace_step.h).

#include "diagnostics/trace_step.h"

namespace kestrane {

// AppendTrace stamped with the current time.
bool AppendTrace(const AddinSpec& spec, const WString& line);

}  // namespace kestrane
