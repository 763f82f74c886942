/*
 * Turns the facts gathered about the machine and about one Office host into nested JSON objects.
 * The exported functions build the large objects and hand smaller records, such as marks,
 * signatures, registrations and disabled items, to the helpers in the unnamed namespace. Nothing
 * is read from the system by the code here and no state is kept, so the result depends on the
 * arguments alone. An unknown fact is mostly written as null under its usual key; the exceptions
 * are the hash fields of an installation file and the task pane control, whose keys are left out.
 */
#include "tools/kestrane-diag/status/status_json.h"

#include "diagnostics/trace_text.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// Any root other than HKEY_LOCAL_MACHINE comes out as HKCU, so a caller must pass one of these two
// hives.
const char* HiveName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// Keeps a missing value apart from an empty one: nullopt stays nullopt and can become null through
// OrNull, while an empty string stays an empty string.
std::optional<std::string> Utf8(const std::optional<WString>& text) {
    if (!text) return std::nullopt;
    return ToUtf8(*text);
}

// A mark whose zone could not be determined still gives a full object: zoneId and zone are null
// and blocks is false. The test of zoneId must come first in each expression, because the optional
// is dereferenced right after it.
Json MarkJson(const MarkOfTheWeb& mark) {
    return {{"present", mark.present},
            {"zoneId", OrNull(mark.zoneId)},
            {"zone", mark.zoneId ? Json(ZoneName(*mark.zoneId)) : Json()},
            {"blocks", mark.zoneId && IsBlockingZone(*mark.zoneId)},
            {"problem", EmptyAsNull(mark.problem)}};
}

// The state is written as a name, so readers of the JSON do not depend on the numeric order of the
// enum.
Json SignatureJson(const CodeSignature& signature) {
    return {{"state", SignatureStateName(signature.state)},
            {"subject", EmptyAsNull(signature.subject)},
            {"problem", EmptyAsNull(signature.problem)}};
}

// The path is written even when exists is false, so the reader can see where the file was looked
// for.
Json FileJson(const FileBeside& file) {
    Json json = {{"path", ToUtf8(file.path)}, {"exists", file.exists}};
    json["pe"] = PeDetailsJson(file.pe);
    json["markOfTheWeb"] = MarkJson(file.mark);
    return json;
}

// A missing registration becomes null as a whole. officeBits is the bitness of the Office found,
// with 0 for unknown; it is used for matchesOffice alone, while matchesProcess arrives already
// decided.
Json RegistrationJson(const std::optional<ClassRegistration>& registration, int officeBits) {
    if (!registration) return nullptr;
    const ClassRegistration& r = *registration;
    // Both sides must be known before they are compared. A 64-bit module with 32-bit Office gives
    // matchesOffice false, but with officeBits 0 it gives null, so that "unknown" is not read as a
    // mismatch.
    const bool known = r.image && r.image->bits != 0 && officeBits != 0;
    return {
        {"hive", HiveName(r.root)},
        {"key", ToUtf8(r.keyPath)},
        {"view", ViewName(r.view)},
        {"file", ToUtf8(r.modulePath)},
        {"threadingModel", OrNull(Utf8(r.threadingModel))},
        {"fileExists", r.moduleExists},
        {"format", r.image ? Json(r.image->format) : Json()},
        {"machine", r.image ? Json(r.image->machine) : Json()},
        {"bits", r.image && r.image->bits != 0 ? Json(r.image->bits) : Json()},
        {"isLibrary", r.image && r.image->isLibrary},
        {"matchesProcess", r.matchesProcess},
        {"matchesOffice", known ? Json(r.image->bits == officeBits) : Json()},
        {"pe", PeDetailsJson(r.pe)},
        {"markOfTheWeb", MarkJson(r.mark)},
        {"managedAssembly", FileJson(r.managedAssembly)},
        {"activationHelper", FileJson(r.activationHelper)},
    };
}

// For an unreadable item the decoded fields (type, typeName, path, friendlyName) are null, so
// leftover defaults are not taken for data. The three flags are written either way, since
// mentionsAddin can still say something about a value that could not be decoded.
Json DisabledItemJson(const DisabledItem& item) {
    return {{"name", ToUtf8(item.valueName)},
            {"readable", item.readable},
            {"problem", EmptyAsNull(item.problem)},
            {"type", item.readable ? Json(item.type) : Json()},
            {"typeName", item.readable ? Json(DisabledItemTypeName(item.type)) : Json()},
            {"path", item.readable ? Json(ToUtf8(item.path)) : Json()},
            {"friendlyName", item.readable ? Json(ToUtf8(item.friendlyName)) : Json()},
            {"namesAddin", item.namesAddin},
            {"namesMscoree", item.namesMscoree},
            {"mentionsAddin", item.mentionsAddin}};
}

// Keeps the order of the vector, which carries meaning: the causes arrive sorted by the code that
// found them.
Json CausesJson(const std::vector<Cause>& causes) {
    Json list = Json::array();
    for (const auto& cause : causes)
        list.push_back(
            {{"id", cause.id}, {"severity", cause.severity}, {"text", cause.text}, {"remedy", cause.remedy}});
    return list;
}

}  // namespace

// Reports the two halves of the control's registration separately, so either can be null while the
// other is present. The control pointer is dereferenced unchecked and must be set.
Json ControlJson(const ControlRegistration& c, const std::optional<ClassRegistration>& addin) {
    Json progId = nullptr;
    // progIdRoot stands for the whole entry: when it is set, progIdClsid must be set too, because
    // it is dereferenced here without a test.
    if (c.progIdRoot)
        progId = {{"hive", HiveName(*c.progIdRoot)},
                  {"key", ToUtf8(c.progIdKeyPath)},
                  {"clsid", ToUtf8(*c.progIdClsid)},
                  {"namesControl", c.progIdNamesControl}};
    Json registration = nullptr;
    // The same rule holds for the class: a set classRoot implies a set modulePath. sameFileAsAddin
    // goes through OrNull, so a comparison that yields no answer is not written as false.
    if (c.classRoot)
        registration = {{"hive", HiveName(*c.classRoot)},
                        {"key", ToUtf8(c.classKeyPath)},
                        {"view", ViewName(c.view)},
                        {"file", ToUtf8(*c.modulePath)},
                        {"fileExists", c.moduleExists},
                        {"threadingModel", OrNull(Utf8(c.threadingModel))},
                        {"sameFileAsAddin", OrNull(ControlInAddinsModule(c, addin))}};
    // These two are the identifiers the control is expected to have; the clsid inside progIdEntry
    // is the one found in the registry, and the two may differ.
    return {{"clsid", ToUtf8(GuidToString(c.control->clsid))},
            {"progId", ToUtf8(c.control->progId)},
            {"progIdEntry", std::move(progId)},
            {"registration", std::move(registration)}};
}

// Called for registered modules, for the files beside them and for the files of the installation
// folder, so a change of shape here shows in all three places.
Json PeDetailsJson(const std::optional<PeDetails>& pe) {
    if (!pe) return nullptr;
    Json version = nullptr;
    // Without version information, version stays null and versionProblem below carries the reason;
    // with it, versionProblem is null. One of the two is therefore always null.
    if (pe->version) {
        Json strings = Json::object();
        for (const auto& [key, value] : pe->version->strings) strings[key] = value;
        version = {{"fileVersion", pe->version->fileVersion},
                   {"productVersion", pe->version->productVersion},
                   {"strings", std::move(strings)}};
    }
    return {{"version", std::move(version)},
            {"versionProblem", pe->version ? Json() : Json(pe->versionProblem)},
            {"signature", SignatureJson(pe->signature)}};
}

// The causes are passed in ready made; this function does not look for them. meetsMinimum is false
// both for a release below minimumRelease and for no release at all, so release has to be read
// with it to tell the two apart.
Json MachineJson(const MachineFacts& m, const StatusOptions& options, const std::vector<Cause>& causes) {
    const FusionLogState& f = m.fusionLog;
    return {
        {"operatingSystem", m.operatingSystem},
        {"windows",
         {{"build", OrNull(m.windows.build)},
          {"productName", EmptyAsNull(m.windows.productName)},
          {"installationType", EmptyAsNull(m.windows.installationType)},
          {"architecture", EmptyAsNull(m.windows.architecture)}}},
        {"systemBits", m.systemBits},
        {"toolBits", m.toolBits},
        {"elevated", m.elevated},
        {"dotNet",
         {{"release", OrNull(m.dotNetRelease)},
          {"version", m.dotNetRelease ? Json(DotNetName(*m.dotNetRelease)) : Json()},
          {"minimum", options.minimumDotNet},
          {"meetsMinimum", m.dotNetRelease && *m.dotNetRelease >= options.minimumRelease}}},
        {"fusionLog",
         {{"on", f.on},
          {"EnableLog", OrNull(f.enableLog)},
          {"ForceLog", OrNull(f.forceLog)},
          {"LogFailures", OrNull(f.logFailures)},
          {"LogPath", OrNull(Utf8(f.logPath))}}},
        {"causes", CausesJson(causes)},
    };
}

// Needs s.host to be set and s.snapshot to hold at least three entries, as both are used without a
// check.
Json HostJson(const HostStatus& s) {
    const AddinSpec& host = *s.host;
    Json switchJson = {{"on", s.switchOn}, {"value", s.switchValue ? Json(DescribeValue(*s.switchValue)) : Json()}};

    Json snapshot = Json::object();
    // Every snapshot entry gets its key, with null where nothing was recorded, so the set of keys
    // does not depend on how far the add-in came.
    for (const auto& entry : s.snapshot) snapshot[ToUtf8(entry.name)] = OrNull(Utf8(entry.text));
    const char* name = nullptr;
    // Index 2 must be the entry holding the last result code. Reordering the snapshot would attach
    // the name of some other entry's value, or null, to LastHResultName.
    if (auto code = s.snapshot[2].Code()) name = HResultName(*code);
    snapshot["LastHResultName"] = OrNull(name);

    Json causes = CausesJson(s.causes);

    Json loadBehavior = Json::array();
    for (const auto& entry : s.loadBehavior) {
        // The value is tested before it is dereferenced. A key that exists without the value gives
        // keyExists true with value and meaning both null.
        const char* meaning = entry.value ? LoadBehaviorMeaning(*entry.value) : nullptr;
        loadBehavior.push_back({{"hive", HiveName(entry.root)},
                                {"key", ToUtf8(entry.keyPath)},
                                {"view", ViewName(entry.view)},
                                {"keyExists", entry.keyExists},
                                {"value", OrNull(entry.value)},
                                {"meaning", OrNull(meaning)}});
    }
    Json versions = Json::array();
    for (const auto& version : s.officeVersions) {
        // Both lists start as arrays, so a version with no entries yields an empty list and not
        // null. The LeftOut counts tell the reader when the lists are not complete.
        Json disabled = Json::array();
        for (const auto& item : version.disabledItems) disabled.push_back(DisabledItemJson(item));
        Json crashing = Json::array();
        for (const auto& entry : version.crashingAddins)
            crashing.push_back(
                {{"name", ToUtf8(entry.valueName)}, {"value", entry.value}, {"namesAddin", entry.namesAddin}});
        const char* reason = version.doNotDisable ? DoNotDisableReason(*version.doNotDisable) : nullptr;
        versions.push_back({{"version", ToUtf8(version.version)},
                            {"disabledItemCount", version.disabledItemCount},
                            {"disabledItems", std::move(disabled)},
                            {"disabledItemsLeftOut", version.disabledItemsLeftOut},
                            {"crashingAddins", std::move(crashing)},
                            {"crashingLeftOut", version.crashingLeftOut},
                            {"doNotDisable", OrNull(version.doNotDisable)},
                            {"doNotDisableReason", OrNull(reason)}});
    }
    Json copies = Json::array();
    for (const auto& copy : s.clickToRunCopies)
        copies.push_back({{"key", ToUtf8(copy.keyPath)},
                          {"view", ViewName(copy.view)},
                          {"loadBehavior", OrNull(copy.loadBehavior)}});
    Json policies = Json::array();
    for (const auto& policy : s.policies)
        policies.push_back({{"hive", HiveName(policy.root)},
                            {"key", ToUtf8(policy.keyPath)},
                            {"name", ToUtf8(policy.name)},
                            {"value", policy.value},
                            {"kind", policy.kind},
                            {"effect", policy.effect}});
    // The key is spelled with HKCU because an override exists in the user's hive by definition. It
    // hides something only if the machine's key exists as well, hence hidesMachine is taken from
    // machineKeyExists.
    Json overrideJson = nullptr;
    if (s.perUserOverride)
        overrideJson = {{"key", "HKCU\\" + ToUtf8(OfficeAddinKey(host))},
                        {"loadBehavior", OrNull(s.perUserOverride->loadBehavior)},
                        {"hidesMachine", s.perUserOverride->machineKeyExists}};
    Json installation = nullptr;
    if (s.installation) {
        Json files = Json::array();
        for (const auto& file : s.installation->files) {
            Json entry = {{"name", ToUtf8(file.name)}, {"path", ToUtf8(file.path)}, {"size", file.size}};
            entry["markOfTheWeb"] = MarkJson(file.mark);
            // A hashed file carries sha256 and pe, a file passed over carries notHashed with the
            // reason, and a file with neither gets none of these keys. Readers must test for the
            // key here, not for null.
            if (!file.details.sha256.empty()) {
                entry["sha256"] = file.details.sha256;
                entry["pe"] = PeDetailsJson(file.details.pe);
            } else if (!file.details.notHashed.empty()) {
                entry["notHashed"] = file.details.notHashed;
            }
            files.push_back(std::move(entry));
        }
        installation = {{"folder", ToUtf8(s.installation->folder)},
                        {"listed", s.installation->listed},
                        {"problem", EmptyAsNull(s.installation->problem)},
                        {"files", std::move(files)},
                        {"leftOut", s.installation->leftOut}};
    }
    const OfficeProduct& product = s.office;
    // The pieces built above are moved in, so they must not be used after this statement.
    // product.bits goes to all three registrations, which lets each be compared with the same
    // Office.
    Json json = {
        {"host", HostTag(host)},
        {"app", ToUtf8(host.officeApp)},
        {"progId", ToUtf8(host.progId)},
        {"clsid", ToUtf8(GuidToString(host.clsid))},
        {"diagnostics", std::move(switchJson)},
        {"latestStep", std::move(snapshot)},
        {"verdict",
         {{"state", s.verdict.state},
          {"text", s.verdict.text},
          {"traceState", s.traceVerdict.state},
          {"traceText", s.traceVerdict.text}}},
        {"causes", std::move(causes)},
        {"registration", RegistrationJson(s.registration, product.bits)},
        {"registrationOtherView", RegistrationJson(s.otherRegistration, product.bits)},
        {"registrationPerMachine", RegistrationJson(s.machineRegistration, product.bits)},
        {"office",
         {{"product",
           {{"found", !product.source.empty()},
            {"source", EmptyAsNull(product.source)},
            {"version", EmptyAsNull(product.version)},
            {"platform", EmptyAsNull(product.platform)},
            {"bits", product.bits ? Json(product.bits) : Json()},
            {"where", EmptyAsNull(product.where)}}},
          {"view", ViewName(s.officeView)},
          {"loadBehavior", std::move(loadBehavior)},
          {"perUserOverride", std::move(overrideJson)},
          {"clickToRunCopies", std::move(copies)},
          {"versions", std::move(versions)},
          {"policies", std::move(policies)}}},
        {"installation", std::move(installation)},
    };
    // Only a host with task panes has a control to report.
    if (s.control) json["taskPaneControl"] = ControlJson(*s.control, s.registration);
    return json;
}

}  // namespace kestrane::diag
