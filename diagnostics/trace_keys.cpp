#include "diagnostics/trace_keys.h"

namespace kestrane {

namespace {
constexpr const WChar* kHostsRoot = WIDE("Software\\Kestrane\\Support\\OfficeAddins\\");
}

WString GetDiagnosticsConfigSubKey(const AddinSpec& spec) {
    return WString(kHostsRoot) + spec.hostTag + WIDE("\\RegistryDiagnostics");
}

WString GetNativeTraceSubKey(const AddinSpec& spec) {
    return WString(kHostsRoot) + spec.hostTag + WIDE("\\NativeShim");
}

WString GetTraceMutexName(const AddinSpec& spec) {
    return WString(WIDE("Local\\Kestrane.RecentTrace.")) + spec.hostTag;
}

}  // namespace kestrane
