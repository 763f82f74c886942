#include "diagnostics/testing/append_trace.h"

#include "diagnostics/trace_text.h"

namespace kestrane {

void AppendTrace(const AddinSpec& spec, const WString& line) { AppendTrace(spec, line, UtcNowString()); }

}  // namespace kestrane
