/*
 * Builds the per-host names by appending the record's host tag to a fixed prefix, so hosts sharing
 * a tag would share both keys and the mutex.
 */
#include "diagnostics/trace_keys.h"

#include "kestrane_product.h"

namespace kestrane {

namespace {
// Ends in a backslash because the tag follows directly.
constexpr const WChar* kHostsRoot = WIDE_TEXT(KESTRANE_TRACE_ROOT "\\");
}

WString GetDiagnosticsConfigSubKey(const AddinSpec& spec) {
    return WString(kHostsRoot) + spec.hostTag + WIDE("\\RegistryDiagnostics");
}

WString GetNativeTraceSubKey(const AddinSpec& spec) {
    return WString(kHostsRoot) + spec.hostTag + WIDE("\\NativeShim");
}

WString GetTraceMutexName(const AddinSpec& spec) {
    return WString(WIDE_TEXT("Local\\" KESTRANE_MODULE_STEM ".RecentTrace.")) + spec.hostTag;
}

}  // namespace kestrane
