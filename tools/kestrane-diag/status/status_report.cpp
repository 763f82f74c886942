/*
 * Collects what the registry and the file system say about each requested host's add-in and ends
 * with one verdict per host. GatherStatus drives it: GatherHostStatus fills a HostStatus for each
 * host, then the machine's causes are worked out, and only then are verdicts combined, because
 * they need both. Order matters within a host too. The trace switch is read before the latest step
 * is judged, Office's bitness picks the registry view for the lookups after it, and the causes are
 * drawn last from the filled status.
 */
#include "tools/kestrane-diag/status/status_report.h"

#include <algorithm>

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/file_system.h"
#include "platform/managed_helper.h"
#include "platform/unique_hkey.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/status/causes.h"
#include "tools/kestrane-diag/status/evidence.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// What `status` shows of the latest step, in this order.
constexpr const WChar* kSnapshotNames[] = {trace_value::kLastStage,
                                           trace_value::kLastStatus,
                                           trace_value::kLastHResult,
                                           trace_value::kLastDetail,
                                           trace_value::kSuggestedNextStep,
                                           trace_value::kLastWriteUtc,
                                           trace_value::kNativeShimModulePath,
                                           trace_value::kProcessBitness};

// Keeps the setting twice: switchValue is the raw value for display, switchOn its reading as yes
// or no. A config key that cannot be opened leaves switchOn false.
void ReadSwitch(const AddinSpec& host, HostStatus& status) {
    const WString configKey = GetDiagnosticsConfigSubKey(host);
    status.switchValue = QueryValue(HKEY_CURRENT_USER, configKey, trace_value::kEnabled);
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, configKey.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS)
        status.switchOn = ReadRegBool(key.get(), trace_value::kEnabled, false);
}

FileBeside Beside(const WString& path) {
    FileBeside file;
    file.path = path;
    file.exists = FileExists(path);
    if (file.exists) {
        file.pe = InspectPeDetails(path);
        file.mark = ReadMarkOfTheWeb(path);
    }
    return file;
}

// Bounded as the DLL bounds what it writes, so a planted megabyte text costs
// a report no more than the DLL's own would.
std::optional<WString> ReadSnapshotText(const WString& traceKey, const WChar* name) {
    auto text = QueryText(HKEY_CURRENT_USER, traceKey, name);
    if (!text) return text;
    // The views compare characters; comparing the two WChar pointers would test addresses instead.
    const bool detail = WStringView(name) == WStringView(trace_value::kLastDetail);
    return CutToFit(*text, detail ? kLastDetailMaxChars : kTraceLineMaxChars);
}

// The DLL an InprocServer32 key names, as COM reads it: the variables of a
// REG_EXPAND_SZ expanded. None when it names none.
std::optional<WString> ServerModule(HKEY root, const WString& keyPath, RegistryView view) {
    auto modulePath = QueryText(root, keyPath, nullptr, view);
    if (!modulePath || modulePath->empty()) return std::nullopt;
    // The value is read again for its type, which the text alone does not give. A REG_SZ holding
    // %ProgramFiles% stays literal, so later file checks look for a path with the percent signs in
    // it.
    auto stored = QueryValue(root, keyPath, nullptr, view);
    return stored && stored->type == REG_EXPAND_SZ ? ExpandVariables(*modulePath) : *modulePath;
}

RegistryView OtherView(RegistryView view) {
    return view == RegistryView::Bits32 ? RegistryView::Bits64 : RegistryView::Bits32;
}

}  // namespace

// Succeeds as soon as the key names a module. A registration whose DLL is gone is still returned,
// with moduleExists false and neither image nor pe filled.
std::optional<ClassRegistration> FindRegistrationIn(const AddinSpec& host, RegistryView view, HKEY root) {
    const WString keyPath = InprocServerKey(host);
    auto modulePath = ServerModule(root, keyPath, view);
    if (!modulePath) return std::nullopt;
    ClassRegistration found{};
    found.root = root;
    found.keyPath = keyPath;
    found.view = view;
    found.modulePath = *modulePath;
    found.threadingModel = QueryText(root, keyPath, WIDE("ThreadingModel"), view);
    found.moduleExists = FileExists(found.modulePath);
    if (found.moduleExists) {
        found.image = InspectBinary(found.modulePath);
        found.pe = InspectPeDetails(found.modulePath);
        found.mark = ReadMarkOfTheWeb(found.modulePath);
    }
    // Measured against this tool's process, not Office's: a 64-bit DLL seen by a 32-bit tool gives
    // false even if Office is 64-bit. An unreadable image gives false too.
    found.matchesProcess = found.image && LoadableHere(*found.image);
    const WString folder = FolderOrEmpty(found.modulePath);
    found.managedAssembly = Beside(AssemblyPathIn(folder, host));
    found.activationHelper = Beside(JoinPath(folder, kActivationHelperFile));
    return found;
}

std::optional<ClassRegistration> FindRegistration(const AddinSpec& host, RegistryView view) {
    // HKCU goes first because COM lets per-user classes take precedence over HKLM's. The first
    // root that names a module wins, so a per-user entry hides the per-machine one even when its
    // file is missing.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto found = FindRegistrationIn(host, view, root)) return found;
    return std::nullopt;
}

std::optional<ControlRegistration> FindControlRegistration(const AddinSpec& host, RegistryView view) {
    const TaskPaneControlSpec* control = host.taskPaneControl;
    if (control == nullptr) return std::nullopt;
    ControlRegistration found;
    found.control = control;
    found.view = view;
    found.progIdKeyPath = ProgIdKey(*control) + WIDE("\\CLSID");
    found.classKeyPath = InprocServerKey(*control);
    // The ProgId and the class are searched separately, so they may come from different roots. An
    // absent or empty CLSID in HKCU falls through to HKLM; one naming another class ends the
    // search, with progIdNamesControl false.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        auto clsid = QueryText(root, found.progIdKeyPath, nullptr, view);
        if (!clsid || clsid->empty()) continue;
        found.progIdRoot = root;
        found.progIdClsid = *clsid;
        found.progIdNamesControl = EqualsIgnoringAsciiCase(*clsid, GuidToString(control->clsid));
        break;
    }
    // Follows the control's own class, whatever the ProgId names. modulePath is assigned on each
    // pass and classRoot only once it holds a value, so afterwards both are set or neither is;
    // PrintControl relies on that pairing.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        found.modulePath = ServerModule(root, found.classKeyPath, view);
        if (!found.modulePath) continue;
        found.classRoot = root;
        found.threadingModel = QueryText(root, found.classKeyPath, WIDE("ThreadingModel"), view);
        found.moduleExists = FileExists(*found.modulePath);
        break;
    }
    return found;
}

// Compares path text, not files. Variables are already expanded on both sides, but two different
// spellings of one folder count as different modules.
std::optional<bool> ControlInAddinsModule(const ControlRegistration& control,
                                          const std::optional<ClassRegistration>& addin) {
    if (!control.modulePath || !addin) return std::nullopt;
    return EqualsIgnoringAsciiCase(*control.modulePath, addin->modulePath);
}

std::optional<HRESULT> SnapshotEntry::Code() const { return text ? ParseResultCode(*text) : std::nullopt; }

const char* LoadBehaviorMeaning(DWORD value) {
    switch (value) {
    case 0: return "disconnected: not loaded";
    case 1: return "connected: loaded";
    case 2: return "load at startup, but not loaded: Office stopped loading it, usually after a failure";
    case 3: return "load at startup, loaded";
    case 8: return "load on demand, not loaded: Office stopped loading it, usually after a failed on-demand load";
    case 9: return "load on demand, loaded";
    case 16: return "load the first time, then on demand";
    default: return nullptr;
    }
}

namespace {

HostStatus GatherHostStatus(const AddinSpec& host, const StatusOptions& options) {
    HostStatus status;
    status.host = &host;
    ReadSwitch(host, status);

    const WString traceKey = GetNativeTraceSubKey(host);
    // A name without a value still gets an entry, which keeps positions equal to those in
    // kSnapshotNames. The fixed indexes below depend on it: 0 is the stage, 1 the status, 2 the
    // result code, 4 the suggested next step.
    for (const WChar* name : kSnapshotNames) status.snapshot.push_back({name, ReadSnapshotText(traceKey, name)});
    const auto& stage = status.snapshot[0].text;
    const auto& stepStatus = status.snapshot[1].text;
    status.traceVerdict = JudgeLatestStep(stage ? ToUtf8(*stage) : "", stepStatus ? ToUtf8(*stepStatus) : "",
                                          status.switchOn, HostTag(host));
    status.latestStep.code = status.snapshot[2].Code();
    status.latestStep.nextStep = status.snapshot[4].text ? ToUtf8(*status.snapshot[4].text) : "";
    if (status.traceVerdict.state == "failed")
        status.latestStep.fittingCauses = CausesThatFit(FindStage(*stage), status.latestStep.code);
    status.activationSucceeded = ActivationSucceeded(host);

    // Office reads the class and its machine-wide add-in key in the registry
    // view of its own bitness; unknown, the tool's own view stands in.
    status.office = DetectOffice(host);
    status.officeView = ViewOfBits(status.office.bits);
    status.registration = FindRegistration(host, status.officeView);
    // If the first lookup already ended in HKLM, no per-user class hides anything and
    // machineRegistration stays empty.
    if (status.registration && status.registration->root == HKEY_CURRENT_USER)
        status.machineRegistration = FindRegistrationIn(host, status.officeView, HKEY_LOCAL_MACHINE);
    // Own here means Office's bitness is unknown, so neither view can be called the other one.
    if (status.officeView != RegistryView::Own)
        status.otherRegistration = FindRegistration(host, OtherView(status.officeView));
    status.control = FindControlRegistration(host, status.officeView);

    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const WString keyPath = OfficeAddinKey(host);
        // HKCU\Software\Microsoft\Office is one key for both views.
        const RegistryView view = root == HKEY_LOCAL_MACHINE ? status.officeView : RegistryView::Own;
        status.loadBehavior.push_back({root, keyPath, view, KeyExists(root, keyPath, view),
                                       QueryDword(root, keyPath, WIDE("LoadBehavior"), view)});
    }
    status.perUserOverride = FindPerUserOverride(host, status.officeView);
    status.clickToRunCopies = FindClickToRunCopies(host);
    status.officeVersions = ReadResiliency(
        host, status.registration ? std::optional<WString>(status.registration->modulePath) : std::nullopt);
    status.policies = ReadPolicies(host);
    status.policyEffect = CombinePolicies(status.policies);
    if (status.registration)
        status.installation = ListInstallation(FolderOrEmpty(status.registration->modulePath), options.fileDetails);

    // Receives the whole status, so anything a cause may rest on must be filled in above. The
    // final verdict waits for GatherStatus, which has the machine's causes.
    status.causes = FindCauses(status);
    return status;
}

}  // namespace

StatusReport GatherStatus(const std::vector<const AddinSpec*>& hosts, const MachineFacts& machine,
                          const StatusOptions& options) {
    StatusReport report;
    for (const AddinSpec* host : hosts) report.hosts.push_back(GatherHostStatus(*host, options));
    // The runtime is the machine's: a start of any host proves it, asked for or not.
    // Each history is read once: the gathered hosts' already were.
    bool runtimeRan = false;
    // Walks all known hosts, not just the requested ones. When one host was asked for, its stored
    // result is reused and the other hosts' histories are read here.
    for (const AddinSpec* host : kAllHosts) {
        const auto gathered = std::find_if(report.hosts.begin(), report.hosts.end(),
                                           [&](const HostStatus& status) { return status.host == host; });
        runtimeRan |= gathered != report.hosts.end() ? gathered->activationSucceeded : ActivationSucceeded(*host);
    }
    report.machineCauses = FindMachineCauses(machine, options, runtimeRan);
    // Needs its own pass: each verdict takes the machine's causes, and those depend on the
    // activation results of all hosts.
    for (HostStatus& status : report.hosts)
        status.verdict = CombineVerdict(status.traceVerdict, status.latestStep, status.causes, report.machineCauses);
    return report;
}

}  // namespace kestrane::diag
