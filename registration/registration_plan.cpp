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
    std::vector<WString> keys = {ClassKey(host), ProgIdKey(host), OfficeAddinKey(host)};
    if (const TaskPaneControlSpec* control = host.taskPaneControl) {
        keys.push_back(ClassKey(*control));
        keys.push_back(ProgIdKey(*control));
    }
    return keys;
}

// A class this module serves, the add-in's or its control's: its name, the
// module and its ProgId, both ways.
template <class Served>
void AppendClass(const Served& served, const WString& name, const WString& modulePath,
                 std::vector<PlannedValue>& values) {
    const WString classKey = ClassKey(served);
    const WString inprocServerKey = InprocServerKey(served);
    values.push_back({classKey, WIDE(""), {REG_SZ, StringBytes(name)}});
    // COM expands a REG_EXPAND_SZ path ("C:\Users\%USERNAME%\..."); a REG_SZ it takes as it is.
    values.push_back(
        {inprocServerKey,
         WIDE(""),
         {HoldsEnvironmentVariable(modulePath) ? DWORD{REG_EXPAND_SZ} : DWORD{REG_SZ}, StringBytes(modulePath)}});
    values.push_back({inprocServerKey, WIDE("ThreadingModel"), {REG_SZ, StringBytes(WIDE("Apartment"))}});
    values.push_back({classKey + WIDE("\\ProgID"), WIDE(""), {REG_SZ, StringBytes(served.progId)}});
    values.push_back(
        {ProgIdKey(served) + WIDE("\\CLSID"), WIDE(""), {REG_SZ, StringBytes(GuidToString(served.clsid))}});
}
}  // namespace

WString TaskPaneControlName(const AddinSpec& host) { return WString(host.friendlyName) + WIDE(" task pane"); }

bool HoldsEnvironmentVariable(const WString& text) {
    const size_t open = text.find(WIDE('%'));
    return open != WString::npos && text.find(WIDE('%'), open + 2) != WString::npos;
}

std::vector<PlannedValue> RegistrationValues(const AddinSpec& host, const WString& modulePath) {
    std::vector<PlannedValue> values;
    AppendClass(host, host.friendlyName, modulePath, values);
    // Office creates the pane's control by its ProgId once the add-in runs;
    // it is no add-in of its own, so it has no entry in Office's Addins.
    if (const TaskPaneControlSpec* control = host.taskPaneControl)
        AppendClass(*control, TaskPaneControlName(host), modulePath, values);
    const WString addinKey = OfficeAddinKey(host);
    values.push_back({addinKey, WIDE("FriendlyName"), {REG_SZ, StringBytes(host.friendlyName)}});
    values.push_back({addinKey, WIDE("Description"), {REG_SZ, StringBytes(host.friendlyName)}});
    values.push_back({addinKey, WIDE("LoadBehavior"), {REG_DWORD, DwordBytes(kLoadAtStartup)}});
    return values;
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
