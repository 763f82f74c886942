#pragma once
// Test helpers of the trace history (diagnostics/trace_store.h).

#include "diagnostics/trace_store.h"

// AppendTrace stamped with the current time.
void AppendTrace(const AddinSpec& spec, const WString& line);
