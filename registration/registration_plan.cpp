#include "registration/registration_plan.h"

#include <algorithm>

#include "diagnostics/trace_text.h"
#include "registration/office_keys.h"

namespace kestrane {

namespace {
constexpr DWORD kLoadAtStartup = 3;

size_t Depth(const WString& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), WIDE('\\'))); }

// The topmost keys that exist only because of this host's registration.
std::vector<WString> OwnedRegistrationKeys(const AddinSpec& host) {
    return {ClassKey(host), ProgIdKey(host), OfficeAddinKey(host)};
}
}  // namespace

bool HoldsEnvironmentVariable(const WString& text) {
    const size_t open = text.find(WIDE('%'));
    return open != WString::npos && text.find(WIDE('%'), open + 2) != WString::npos;
}

std::vector<PlannedValue> RegistrationValues(const AddinSpec& host, const WString& modulePath) {
    const WString clsid = GuidToString(host.clsid);
    const WString classKey = ClassKey(host);
    const WString inprocServerKey = InprocServerKey(host);
    const WString progIdKey = ProgIdKey(host) + WIDE("\\CLSID");
    const WString addinKey = OfficeAddinKey(host);
    return {
        {classKey, WIDE(""), {REG_SZ, StringBytes(host.friendlyName)}},
        // COM expands a REG_EXPAND_SZ path ("C:\Users\%USERNAME%\..."); a REG_SZ it takes as it is.
        {inprocServerKey,
         WIDE(""),
         {HoldsEnvironmentVariable(modulePath) ? DWORD{REG_EXPAND_SZ} : DWORD{REG_SZ}, StringBytes(modulePath)}},
        {inprocServerKey, WIDE("ThreadingModel"), {REG_SZ, StringBytes(WIDE("Apartment"))}},
        {classKey + WIDE("\\ProgID"), WIDE(""), {REG_SZ, StringBytes(host.progId)}},
        {progIdKey, WIDE(""), {REG_SZ, StringBytes(clsid)}},
        {addinKey, WIDE("FriendlyName"), {REG_SZ, StringBytes(host.friendlyName)}},
        {addinKey, WIDE("Description"), {REG_SZ, StringBytes(host.friendlyName)}},
        {addinKey, WIDE("LoadBehavior"), {REG_DWORD, DwordBytes(kLoadAtStartup)}},
    };
}

std::vector<WString> RegistrationKeysDeepestFirst(const AddinSpec& host) {
    // The climb stops at the keys registration owns: the folders above them
    // (Software\Classes\CLSID, Office's Addins) belong to everyone else, even
    // when they happen to be empty.
    const std::vector<WString> ownedRoots = OwnedRegistrationKeys(host);
    std::vector<WString> keys;
    for (const auto& planned : RegistrationValues(host, WString())) {
        WString path = planned.keyPath;
        for (;;) {
            if (std::find(keys.begin(), keys.end(), path) == keys.end()) keys.push_back(path);
            if (std::find(ownedRoots.begin(), ownedRoots.end(), path) != ownedRoots.end()) break;
            size_t separator = path.rfind(WIDE('\\'));
            if (separator == WString::npos) break;
            path.resize(separator);
        }
    }
    std::stable_sort(keys.begin(), keys.end(), [](const WString& a, const WString& b) { return Depth(a) > Depth(b); });
    return keys;
}

}  // namespace kestrane
