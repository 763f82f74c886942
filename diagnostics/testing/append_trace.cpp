/*
 * Hands the line to the three-argument overload and passes its result back.
 */
#include "diagnostics/testing/append_trace.h"

#include "diagnostics/trace_text.h"

namespace kestrane {

bool AppendTrace(const AddinSpec& spec, const WString& line) { return AppendTrace(spec, line, UtcNowString()); }

}  // namespace kestrane
