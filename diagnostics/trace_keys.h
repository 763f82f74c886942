#pragma once
// Where a host's diagnostics live below HKEY_CURRENT_USER.

#include "hosts/host_table.h"
#include "platform/text.h"

namespace kestrane {

WString GetDiagnosticsConfigSubKey(const AddinSpec& spec);
WString GetNativeTraceSubKey(const AddinSpec& spec);

// The named mutex that serializes rewrites of the host's history across the
// processes of the user's session.
WString GetTraceMutexName(const AddinSpec& spec);

}  // namespace kestrane
