/*
 * Forwards to the three-argument overload, which reads the switch before writing.
 */
#include "diagnostics/testing/trace_store.h"

void AppendTrace(const AddinSpec& spec, const WString& line) { AppendTrace(spec, line, UtcNowString()); }
