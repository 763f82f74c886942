#pragma once
// Where a host's diagnostics live below HKEY_CURRENT_USER.

#include "platform/text.h"
#include "hosts/host_table.h"

WString GetDiagnosticsConfigSubKey(const AddinSpec& spec);
WString GetNativeTraceSubKey(const AddinSpec& spec);
