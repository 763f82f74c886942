/*
 * Collects what is known about one Office host into a HostStatus by reading the registry and the
 * file system. GatherHostStatus drives the other functions: the switch, the traced values with the
 * verdict drawn from them, the class registration, LoadBehavior and the per-version resiliency
 * lists. The switch has to be read before the verdict, which words an empty trace by it, and the
 * registration before the resiliency lists, which are searched for its module path. Values that
 * are absent are kept as empty optionals, so the report can say so.
 */
#include "tools/kestrane-diag/status_report.h"

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_text.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/file_system.h"
#include "platform/managed_helper.h"
#include "platform/unique_hkey.h"
#include "tools/kestrane-diag/tool_paths.h"

namespace diag {
namespace {

// What `status` shows of the latest step, in this order.
constexpr const WChar* kSnapshotNames[] = {trace_value::kLastStage,          trace_value::kLastStatus,
                                           trace_value::kLastHResult,        trace_value::kLastDetail,
                                           trace_value::kSuggestedNextStep,  trace_value::kLastWriteUtc,
                                           trace_value::kNativeShimModulePath, trace_value::kProcessBitness};
constexpr const WChar* kOfficeRoot = WIDE("Software\\Microsoft\\Office");

// Accepts digits, one dot, digits: "16.0" passes, while "Common", "16", "16." and "1.2.3" do not,
// the last because its second dot is not a digit. This keeps the other subkeys of the Office key
// out of the version list.
bool IsOfficeVersion(const WString& name) {
    size_t dot = name.find(WIDE('.'));
    if (dot == WString::npos || dot == 0 || dot + 1 == name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && (name[i] < WIDE('0') || name[i] > WIDE('9'))) return false;
    return true;
}

// The value is read twice: raw, so that the report can show what is stored, and as a bool that
// decides on or off. When the key cannot be opened, switchOn keeps its default of false.
void ReadSwitch(const OfficeHost& host, HostStatus& status) {
    const WString configKey = GetDiagnosticsConfigSubKey(*host.spec);
    status.switchValue = QueryValue(HKEY_CURRENT_USER, configKey, trace_value::kEnabled);
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, configKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
        status.switchOn = ReadRegBool(key.get(), trace_value::kEnabled, false);
}

std::optional<ClassRegistration> FindRegistration(const OfficeHost& host) {
    const WString keyPath = InprocServerKey(host);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        auto modulePath = QueryText(root, keyPath, nullptr);
        // HKCU is tried first, as COM does. A root whose default value is absent or empty is
        // passed over, so an empty user entry does not hide the machine's.
        if (!modulePath || modulePath->empty()) continue;
        ClassRegistration found{};
        found.root = root;
        found.keyPath = keyPath;
        found.modulePath = *modulePath;
        found.threadingModel = QueryText(root, keyPath, WIDE("ThreadingModel"));
        found.moduleExists = FileExists(found.modulePath);
        if (found.moduleExists) found.image = InspectBinary(found.modulePath);
        found.matchesProcess = found.image && found.image->isLibrary && found.image->bits == ProcessBits();
        const WString folder = FolderOf(found.modulePath);
        found.managedAssembly.path = AssemblyPathIn(folder, *host.spec);
        found.managedAssembly.exists = FileExists(found.managedAssembly.path);
        found.activationHelper.path = JoinPath(folder, kActivationHelperFile);
        found.activationHelper.exists = FileExists(found.activationHelper.path);
        return found;
    }
    return std::nullopt;
}

std::vector<OfficeVersionEntry> ReadResiliency(const OfficeHost& host, const std::optional<WString>& modulePath) {
    std::vector<OfficeVersionEntry> entries;
    for (const auto& version : SubKeyNames(HKEY_CURRENT_USER, kOfficeRoot)) {
        if (!IsOfficeVersion(version)) continue;
        const WString resiliency = WString(kOfficeRoot) + WIDE("\\") + version + WIDE("\\") + host.app + WIDE("\\Resiliency");
        OfficeVersionEntry entry{version, {}, std::nullopt};
        const WString disabledKey = resiliency + WIDE("\\DisabledItems");
        for (const auto& name : ValueNames(HKEY_CURRENT_USER, disabledKey)) {
            auto blob = QueryValue(HKEY_CURRENT_USER, disabledKey, name.c_str());
            if (!blob) continue;
            // Either text is enough. Without a registration there is no module path, and the
            // ProgID alone decides.
            if (BlobMentions(blob->bytes, host.spec->progId) || (modulePath && BlobMentions(blob->bytes, *modulePath)))
                entry.disabledItems.push_back(name);
        }
        entry.doNotDisable = QueryDword(HKEY_CURRENT_USER, resiliency + WIDE("\\DoNotDisableAddinList"), host.spec->progId);
        // Versions without a hit are added as well, so the report can say that the add-in is not
        // listed there.
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

WString InprocServerKey(const OfficeHost& host) {
    return WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(host.spec->clsid) + WIDE("\\InprocServer32");
}

WString OfficeAddinKey(const OfficeHost& host) {
    return WString(kOfficeRoot) + WIDE("\\") + host.app + WIDE("\\Addins\\") + host.spec->progId;
}

bool BlobMentions(const std::vector<uint8_t>& blob, WStringView needle) {
    // A search for an empty text succeeds at once, which would make blobs match that mention
    // nothing.
    if (needle.empty()) return false;
    // Office writes the texts at even offsets; both alignments are searched
    // so that a blob with an odd header still matches.
    WString folded(needle);
    for (WChar& c : folded) c = FoldAscii(c);
    // Alignment 0 pairs bytes 0-1 and 2-3, alignment 1 pairs 1-2 and 3-4, so a text that starts at
    // byte 3 is found in the second round. The size test keeps the start offset inside a short
    // blob.
    for (size_t alignment = 0; alignment < 2 && alignment < blob.size(); ++alignment) {
        WString units = FromUtf16Le(blob.data() + alignment, blob.size() - alignment);
        for (WChar& c : units) c = FoldAscii(c);
        if (units.find(folded) != WString::npos) return true;
    }
    return false;
}

// The values combine: 3 is 2 plus 1 and 9 is 8 plus 1, where the 1 stands for loaded. An unlisted
// value gives null, which callers have to handle.
const char* LoadBehaviorMeaning(DWORD value) {
    switch (value) {
    case 0: return "disconnected: not loaded";
    case 1: return "connected: loaded";
    case 2: return "load at startup, but not loaded: Office stopped loading it, usually after a failure";
    case 3: return "load at startup, loaded";
    case 8: return "load on demand, not loaded";
    case 9: return "load on demand, loaded";
    case 16: return "load the first time, then on demand";
    default: return nullptr;
    }
}

HostStatus GatherHostStatus(const OfficeHost& host) {
    HostStatus status;
    // Only the address is kept, so host has to outlive the returned status.
    status.host = &host;
    ReadSwitch(host, status);

    const WString traceKey = GetNativeTraceSubKey(*host.spec);
    for (const WChar* name : kSnapshotNames) status.snapshot.push_back({name, QueryText(HKEY_CURRENT_USER, traceKey, name)});
    // Indexes 0 and 1 are the stage and status at the head of kSnapshotNames. An entry is stored
    // for each name even when its value is absent, which keeps the indexes fixed.
    const auto& stage = status.snapshot[0].text;
    const auto& stepStatus = status.snapshot[1].text;
    status.verdict = JudgeLatestStep(stage ? ToUtf8(*stage) : "", stepStatus ? ToUtf8(*stepStatus) : "",
                                     status.switchOn, host.tag);

    status.registration = FindRegistration(host);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const WString keyPath = OfficeAddinKey(host);
        status.loadBehavior.push_back(
            {root, keyPath, KeyExists(root, keyPath), QueryDword(root, keyPath, WIDE("LoadBehavior"))});
    }
    status.officeVersions = ReadResiliency(
        host, status.registration ? std::optional<WString>(status.registration->modulePath) : std::nullopt);
    return status;
}

}  // namespace diag
