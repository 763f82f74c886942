#include "diagnostics/testing/append_trace.h"

#include "diagnostics/trace_text.h"

void AppendTrace(const AddinSpec& spec, const WString& line) { AppendTrace(spec, line, UtcNowString()); }
