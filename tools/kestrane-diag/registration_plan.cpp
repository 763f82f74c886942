/*
 * Builds the list of registry values that register a host's add-in, and derives from that same
 * list the keys they lie in. RegistrationValues is the single source: a value added there brings
 * its key and all parent keys into RegistrationKeysDeepestFirst. Nothing here touches the
 * registry.
 */
#include "tools/kestrane-diag/registration_plan.h"

#include <algorithm>

#include "diagnostics/trace_text.h"
#include "tools/kestrane-diag/status_report.h"

namespace diag {
namespace {
constexpr DWORD kLoadAtStartup = 3;

size_t Depth(const WString& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), WIDE('\\'))); }
}  // namespace

std::vector<PlannedValue> RegistrationValues(const OfficeHost& host, const WString& modulePath) {
    const AddinSpec& spec = *host.spec;
    // The class and the ProgID refer to each other: the ProgID key holds this same text, and the
    // class's ProgID subkey holds spec.progId.
    const WString clsid = GuidToString(spec.clsid);
    const WString classKey = WString(WIDE("Software\\Classes\\CLSID\\")) + clsid;
    const WString progIdKey = WString(WIDE("Software\\Classes\\")) + spec.progId + WIDE("\\CLSID");
    const WString addinKey = OfficeAddinKey(host);
    return {
        {classKey, WIDE(""), {REG_SZ, StringBytes(spec.friendlyName)}},
        {classKey + WIDE("\\InprocServer32"), WIDE(""), {REG_SZ, StringBytes(modulePath)}},
        {classKey + WIDE("\\InprocServer32"), WIDE("ThreadingModel"), {REG_SZ, StringBytes(WIDE("Apartment"))}},
        {classKey + WIDE("\\ProgID"), WIDE(""), {REG_SZ, StringBytes(spec.progId)}},
        {progIdKey, WIDE(""), {REG_SZ, StringBytes(clsid)}},
        {addinKey, WIDE("FriendlyName"), {REG_SZ, StringBytes(spec.friendlyName)}},
        {addinKey, WIDE("Description"), {REG_SZ, StringBytes(spec.friendlyName)}},
        {addinKey, WIDE("LoadBehavior"), {REG_DWORD, DwordBytes(kLoadAtStartup)}},
    };
}

// Collects each key path and its parents once. The walk runs up to the first path segment, so the
// list also holds shared keys such as Software\Classes, not just the add-in's own.
std::vector<WString> RegistrationKeysDeepestFirst(const OfficeHost& host) {
    std::vector<WString> keys;
    // The module path only ends up in a value's data, so an empty one leaves the key paths
    // unchanged.
    for (const auto& planned : RegistrationValues(host, WString())) {
        WString path = planned.keyPath;
        for (;;) {
            if (std::find(keys.begin(), keys.end(), path) == keys.end()) keys.push_back(path);
            size_t separator = path.rfind(WIDE('\\'));
            if (separator == WString::npos) break;
            path.resize(separator);
        }
    }
    // More backslashes means deeper, so a key comes before its parents: Software\Classes\CLSID (2)
    // before Software\Classes (1) before Software (0).
    std::stable_sort(keys.begin(), keys.end(), [](const WString& a, const WString& b) { return Depth(a) > Depth(b); });
    return keys;
}

}  // namespace diag
