#pragma once
// The per-host diagnostics switch and the bounded trace history.

#include <cstddef>

#include "platform/text.h"
#include "hosts/host_table.h"

inline constexpr size_t kTraceHistoryLines = 40;

// Reads the host's "Enabled" switch afresh; off when anything is missing.
bool IsRegistryDiagnosticsEnabled(const AddinSpec& spec);

// Appends `line` to the host's "RecentTrace", keeping the newest lines, and
// refreshes "LastWriteUtc" (to `writeUtc`), "HostTag" and "ProgId". Never
// reports a failure.
void AppendTrace(const AddinSpec& spec, const WString& line, const WString& writeUtc);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" for the current UTC time.
WString UtcNowString();
