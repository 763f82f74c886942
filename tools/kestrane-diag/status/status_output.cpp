/*
 * Presents the gathered facts about the machine and about one host in two forms, as indented text
 * on a stream and as JSON. For text, PrintMachine and PrintHost write line by line and leave
 * modules, version details and marks to the small Describe helpers, which return fragments to be
 * joined to a line. For JSON, MachineJson and HostJson assemble objects from the Json helpers.
 * Both forms work on the same structures without changing them, so a new field usually has to be
 * added in two places.
 */
#include "tools/kestrane-diag/status/status_output.h"

#include "diagnostics/trace_text.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace diag {
namespace {

// Two hives are told apart here; whatever is not HKEY_LOCAL_MACHINE is named HKCU.
const char* HiveName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// Gives no code both when nothing was recorded and when ParseResultCode yields none, so callers
// need a single test.
std::optional<HRESULT> CodeOf(const std::optional<WString>& text) {
    return text ? ParseResultCode(*text) : std::nullopt;
}

// A missing value must not turn into an empty string, since the JSON shows the first as null and
// the second as "".
std::optional<std::string> Utf8(const std::optional<WString>& text) {
    if (!text) return std::nullopt;
    return ToUtf8(*text);
}

// The tool's own registry view is the ordinary case and adds nothing; any other view is named in
// brackets after the key. The leading space belongs to the suffix, so callers append it directly.
std::string ViewSuffix(RegistryView view) {
    return view == RegistryView::Own ? "" : std::string(" (") + ViewName(view) + " view)";
}

std::string DescribeImage(const ClassRegistration& r) {
    if (!r.moduleExists) return "missing";
    if (!r.image) return "exists, unreadable";
    const BinaryImage& image = *r.image;
    if (image.format == "unknown") return "exists, not a PE or ELF module";
    std::string text = "exists, " + image.format + " " + image.machine + (image.isLibrary ? " library" : " executable");
    // The match is against the process running this code, not against Office. A 32-bit module seen
    // by a 64-bit build ends in "does not match this 64-bit tool", which alone does not mean that
    // Office cannot load it.
    text += r.matchesProcess ? ", matches" : ", does not match";
    return text + " this " + std::to_string(ProcessBits()) + "-bit tool";
}

// Returns a fragment without a leading separator, because its callers join it differently: "; "
// after a module's image and ", " after a file beside it.
std::string DescribePe(const std::optional<PeDetails>& pe) {
    if (!pe) return "";
    std::string text = pe->version ? "version " + pe->version->fileVersion : "no version (" + pe->versionProblem + ")";
    // There is no default branch, so a state added to the enum needs its own case, or the text
    // would end after the version and say nothing about the signature.
    switch (pe->signature.state) {
    case CodeSignature::State::Unsigned: text += ", not signed"; break;
    case CodeSignature::State::Signed: text += ", signed by " + Shown(pe->signature.subject); break;
    case CodeSignature::State::Unreadable: text += ", signature unreadable (" + pe->signature.problem + ")"; break;
    }
    return text;
}

// Unlike the version text, this fragment brings its own "; ", so it can be appended without a
// test: a file without a mark adds an empty string.
std::string DescribeMark(const MarkOfTheWeb& mark) {
    if (!mark.present) return "";
    // The problem is tested before the zone, so a stream that could not be read is not reported as
    // one that lacks a ZoneId. A stream that was read with ZoneId 3 gives "; Mark of the Web:
    // ZoneId 3" and the zone's name in brackets.
    if (!mark.problem.empty()) return "; a Zone.Identifier stream that was not read: " + mark.problem;
    if (!mark.zoneId) return "; a Zone.Identifier stream without a ZoneId";
    return "; Mark of the Web: ZoneId " + std::to_string(*mark.zoneId) + " (" + ZoneName(*mark.zoneId) + ")";
}

// The label is written as it stands, before the key path, so the same layout serves the main
// registration and the one in the other view.
void PrintRegistration(const char* label, const ClassRegistration& r, std::ostream& out) {
    out << "  " << label << " " << DisplayPath(r.root, r.keyPath) << ViewSuffix(r.view) << "\n";
    out << "    file " << Shown(r.modulePath) << ": " << DescribeImage(r);
    if (r.pe) out << "; " << DescribePe(r.pe);
    out << DescribeMark(r.mark) << "\n";
    out << "    ThreadingModel: " << (r.threadingModel ? Shown(*r.threadingModel) : "(not set)") << "\n";
    // Both companions are printed even when missing, since a missing one is itself a finding. The
    // loop holds pointers into r to avoid copying the records.
    for (const FileBeside* file : {&r.managedAssembly, &r.activationHelper}) {
        out << "    beside it: " << Shown(file->path) << ": " << (file->exists ? "present" : "missing");
        if (file->pe) out << ", " << DescribePe(file->pe);
        out << DescribeMark(file->mark) << "\n";
    }
}

// blocks is computed from the zone and not from present: a mark without a readable ZoneId is
// present but gives blocks false, with zoneId and zone null.
Json MarkJson(const MarkOfTheWeb& mark) {
    return {{"present", mark.present},
            {"zoneId", OrNull(mark.zoneId)},
            {"zone", mark.zoneId ? Json(ZoneName(*mark.zoneId)) : Json()},
            {"blocks", mark.zoneId && IsBlockingZone(*mark.zoneId)},
            {"problem", EmptyAsNull(mark.problem)}};
}

// An empty subject or problem is turned into null, so the JSON has one way of saying that there is
// nothing to tell.
Json SignatureJson(const CodeSignature& signature) {
    return {{"state", SignatureStateName(signature.state)},
            {"subject", EmptyAsNull(signature.subject)},
            {"problem", EmptyAsNull(signature.problem)}};
}

// Uses PeDetailsJson, which is defined further down outside the unnamed namespace and so has to be
// declared by a header.
Json FileJson(const FileBeside& file) {
    Json json = {{"path", ToUtf8(file.path)}, {"exists", file.exists}};
    json["pe"] = PeDetailsJson(file.pe);
    json["markOfTheWeb"] = MarkJson(file.mark);
    return json;
}

// Null stands for no registration. Fields taken from the image are null when the file could not be
// examined, except isLibrary, which is then false.
Json RegistrationJson(const std::optional<ClassRegistration>& registration, int officeBits) {
    if (!registration) return nullptr;
    const ClassRegistration& r = *registration;
    // A bitness of 0 means unknown on either side. With 32 and 32 matchesOffice is true, with 64
    // and 32 it is false, and with 64 and 0 it is null.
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

// type, path and friendlyName mean something only after a successful decode, so they are null
// unless readable is set. The flags and the problem are kept for unreadable items too.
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

}  // namespace

// Null means that the file was not examined; an object with a null version means that it was, and
// then versionProblem says why no version is shown.
Json PeDetailsJson(const std::optional<PeDetails>& pe) {
    if (!pe) return nullptr;
    Json version = nullptr;
    if (pe->version) {
        Json strings = Json::object();
        // Assigned by key, so the strings become one object with a member per name, and an empty
        // set gives an empty object.
        for (const auto& [key, value] : pe->version->strings) strings[key] = value;
        version = {{"fileVersion", pe->version->fileVersion},
                   {"productVersion", pe->version->productVersion},
                   {"strings", std::move(strings)}};
    }
    return {{"version", std::move(version)},
            {"versionProblem", pe->version ? Json() : Json(pe->versionProblem)},
            {"signature", SignatureJson(pe->signature)}};
}

// Two facts lines follow the machine's own line: the Framework and the binding log. The options
// supply only the wording of the required version.
void PrintMachine(const MachineFacts& m, const StatusOptions& options, std::ostream& out) {
    out << "machine: " << Shown(m.operatingSystem) << ", " << m.systemBits << "-bit; this tool is " << m.toolBits
        << "-bit" << (m.elevated ? ", elevated" : ", not elevated") << "\n";
    out << "  .NET Framework: ";
    // The Release value exists from .NET Framework 4.5 on, so its absence rules out 4.5 and later
    // but not an older 4.0, and the text is worded to match.
    if (m.dotNetRelease)
        out << DotNetName(*m.dotNetRelease) << " (release " << *m.dotNetRelease << ")";
    else
        out << "none of 4.5 or later (no NDP\\v4\\Full Release)";
    // Printed in every case and without a judgement, leaving the reader to compare; the JSON has
    // meetsMinimum for that.
    out << "; the add-in needs " << options.minimumDotNet << "\n";
    const FusionLogState& f = m.fusionLog;
    out << "  assembly binding log: " << (f.on ? "on" : "off");
    // LogPath is shown whether the log is on or off, because the value can be set on its own.
    if (f.logPath) out << ", LogPath " << Shown(*f.logPath);
    out << "\n";
}

void PrintHost(const HostStatus& s, std::ostream& out) {
    const AddinSpec& host = *s.host;
    out << HostTag(host) << " - " << ToUtf8(host.officeApp) << " - " << ToUtf8(host.progId) << "\n";
    out << "  verdict: " << Shown(s.verdict.text) << "\n";
    // Causes are printed in the order given, which this code neither sorts nor filters. A cause
    // without a remedy gets no remedy line instead of an empty one.
    for (const auto& cause : s.causes) {
        out << "  " << cause.severity << ": " << Shown(cause.text) << "\n";
        if (!cause.remedy.empty()) out << "    remedy: " << Shown(cause.remedy) << "\n";
    }
    // The effective state and the raw Enabled value are shown side by side, so a value that is
    // present but does not turn diagnostics on can be noticed.
    out << "  diagnostics: " << (s.switchOn ? "on" : "off");
    out << (s.switchValue ? " (Enabled = " + Shown(DescribeValue(*s.switchValue)) + ")" : " (no Enabled value)") << "\n";

    out << "  latest step:\n";
    for (const auto& entry : s.snapshot) {
        std::string name = ToUtf8(entry.name);
        std::string text = entry.text ? Shown(*entry.text) : "(not recorded)";
        if (name == "LastHResult") {
            // The recorded text is replaced only if it parses as a result code; otherwise the raw
            // text, or "(not recorded)", is what gets printed.
            if (auto code = CodeOf(entry.text)) text = HResultText(*code);
        }
        // Pads names to a column of 28: LastHResult has 11 characters and gets 17 spaces. The size
        // test is needed because the subtraction is unsigned; a longer name would wrap to an
        // enormous count, so it gets a single space.
        out << "    " << name << std::string(name.size() < 28 ? 28 - name.size() : 1, ' ') << text << "\n";
    }

    out << "  Office (" << ToUtf8(host.officeApp) << "): ";
    // An empty source is the mark for "no Office found"; the other fields of s.office are not
    // looked at in that case.
    if (s.office.source.empty()) {
        out << "not found (no ClickToRun configuration, InstallRoot or App Paths entry)\n";
    } else {
        // Office can be found without its bitness being known, which is what bits 0 means here.
        out << (s.office.bits ? std::to_string(s.office.bits) + "-bit" : "bitness unknown");
        if (!s.office.version.empty()) out << ", version " << Shown(s.office.version);
        out << ", from " << s.office.source << " (" << Shown(s.office.where) << ")\n";
    }

    const std::string clsid = ToUtf8(GuidToString(host.clsid));
    if (!s.registration) {
        out << "  class " << clsid << ": not registered (no file named under HKCU or HKLM "
            << ToUtf8(InprocServerKey(host)) << ViewSuffix(s.officeView) << ")\n";
    } else {
        // The label is a temporary string; its c_str() stays valid because the temporary lives
        // until the call has returned. PrintRegistration must not keep the pointer.
        PrintRegistration(("class " + clsid + ": registered in").c_str(), *s.registration, out);
    }
    // Printed in addition to the main one and also when that is missing, which shows a class
    // registered only in the view not used for Office.
    if (s.otherRegistration) PrintRegistration("also registered in", *s.otherRegistration, out);

    out << "  Office's add-in entry:\n";
    for (const auto& entry : s.loadBehavior) {
        // Leaves the line open; each of the three branches below finishes it with its own newline,
        // and a new branch must do the same.
        out << "    " << DisplayPath(entry.root, entry.keyPath) << ViewSuffix(entry.view) << ": ";
        if (!entry.keyExists) out << "not present\n";
        else if (!entry.value) out << "no LoadBehavior value\n";
        else {
            // A null meaning stands for a number outside the known LoadBehavior values. It must be
            // replaced before printing, since streaming a null char pointer is undefined.
            const char* meaning = LoadBehaviorMeaning(*entry.value);
            out << "LoadBehavior " << *entry.value << " (" << (meaning ? meaning : "not a value Office uses") << ")\n";
        }
    }
    for (const auto& copy : s.clickToRunCopies)
        out << "    Click-to-Run copy " << DisplayPath(HKEY_LOCAL_MACHINE, copy.keyPath) << ViewSuffix(copy.view) << "\n";
    if (s.officeVersions.empty()) out << "    no Office version keys (Software\\Microsoft\\Office\\<version>) found\n";
    for (const auto& version : s.officeVersions) {
        out << "    " << Shown(version.version) << ": ";
        // Counts the values that name the add-in, because Office can hold more than one. With
        // three listed items of which one has namesAddin, the line says DISABLED with 1 value(s);
        // with none, it gives the total number instead.
        size_t ours = 0;
        for (const auto& item : version.disabledItems) ours += item.namesAddin ? 1 : 0;
        if (ours == 0) out << "not in DisabledItems (" << version.disabledItemCount << " value(s))";
        else out << "DISABLED by Office (DisabledItems holds it in " << ours << " value(s))";
        if (version.doNotDisable) {
            // The number is printed next to the reason, so an entry with an unknown reason still
            // shows what was stored. Both branches end the line begun with the version.
            const char* reason = DoNotDisableReason(*version.doNotDisable);
            out << "; in DoNotDisableAddinList (" << *version.doNotDisable << ": "
                << (reason ? reason : "not a reason Office records") << ")\n";
        } else {
            out << "; not in DoNotDisableAddinList\n";
        }
        // Lists the other add-ins' items as well as ours, so the summary line above can be checked
        // against the entries.
        for (const auto& item : version.disabledItems) {
            out << "      DisabledItems " << Shown(item.valueName) << ": ";
            // Decoded fields are used for readable items alone. For the rest the problem is given,
            // and mentionsAddin adds a hint, which is weaker than namesAddin and does not count as
            // disabled above.
            if (item.readable)
                out << DisabledItemTypeName(item.type) << " " << Shown(item.path) << " (" << Shown(item.friendlyName) << ")\n";
            else
                out << "unreadable: " << item.problem << (item.mentionsAddin ? "; mentions kestrane.dll" : "") << "\n";
        }
        if (version.disabledItemsLeftOut) out << "      and " << version.disabledItemsLeftOut << " more left out\n";
        for (const auto& entry : version.crashingAddins)
            out << "      CrashingAddinList " << Shown(entry.valueName) << " = " << Shown(entry.value)
                << (entry.namesAddin ? " (the add-in)" : "") << "\n";
        if (version.crashingLeftOut) out << "      and " << version.crashingLeftOut << " more left out\n";
    }
    for (const auto& policy : s.policies)
        out << "    policy " << DisplayPath(policy.root, policy.keyPath) << " " << Shown(policy.name) << " = "
            << policy.value << ": " << policy.effect << "\n";
    // Nothing is printed for a folder that could not be listed, as a count of 0 files would
    // suggest an empty one. The JSON keeps such a folder, with listed false and the problem.
    if (s.installation && s.installation->listed) {
        size_t marked = 0;
        // Counts each file that has the stream, whatever its zone, so the number can be higher
        // than that of files whose zone blocks.
        for (const auto& file : s.installation->files) marked += file.mark.present ? 1 : 0;
        out << "  installation folder " << Shown(s.installation->folder) << ": " << s.installation->files.size()
            << " file(s), " << marked << " with a Zone.Identifier stream\n";
    }
}

// The raw log settings are written beside the combined "on", each null if not set, so a reader can
// see which value led to the state.
Json MachineJson(const MachineFacts& m, const StatusOptions& options) {
    const FusionLogState& f = m.fusionLog;
    return {
        {"operatingSystem", m.operatingSystem},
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
    };
}

// Builds the nested parts first as locals and joins them in the final return. The host pointer and
// the first three snapshot entries must be there, since both are accessed without a check.
Json HostJson(const HostStatus& s) {
    const AddinSpec& host = *s.host;
    Json switchJson = {{"on", s.switchOn}, {"value", s.switchValue ? Json(DescribeValue(*s.switchValue)) : Json()}};

    Json snapshot = Json::object();
    for (const auto& entry : s.snapshot) snapshot[ToUtf8(entry.name)] = OrNull(Utf8(entry.text));
    const char* name = nullptr;
    // Relies on the position of the result code, the third entry, while the text output finds it
    // by its name LastHResult. A change in the snapshot's order has to be followed here.
    if (auto code = CodeOf(s.snapshot[2].text)) name = HResultName(*code);
    snapshot["LastHResultName"] = OrNull(name);

    Json causes = Json::array();
    // The id is written along with the text, so a program can recognise a cause without depending
    // on the wording of the sentence.
    for (const auto& cause : s.causes)
        causes.push_back({{"id", cause.id}, {"severity", cause.severity}, {"text", cause.text}, {"remedy", cause.remedy}});

    Json loadBehavior = Json::array();
    for (const auto& entry : s.loadBehavior) {
        // Guards the dereference: a key without the value leaves both value and meaning null,
        // while an unknown number keeps its value and has a null meaning.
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
        // Created anew for each version, because the arrays are moved into the version's object at
        // the end of the pass.
        Json disabled = Json::array();
        for (const auto& item : version.disabledItems) disabled.push_back(DisabledItemJson(item));
        Json crashing = Json::array();
        for (const auto& entry : version.crashingAddins)
            crashing.push_back({{"name", ToUtf8(entry.valueName)}, {"value", entry.value}, {"namesAddin", entry.namesAddin}});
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
        copies.push_back({{"key", ToUtf8(copy.keyPath)}, {"view", ViewName(copy.view)}, {"loadBehavior", OrNull(copy.loadBehavior)}});
    Json policies = Json::array();
    for (const auto& policy : s.policies)
        policies.push_back({{"hive", HiveName(policy.root)},
                            {"key", ToUtf8(policy.keyPath)},
                            {"name", ToUtf8(policy.name)},
                            {"value", policy.value},
                            {"kind", policy.kind},
                            {"effect", policy.effect}});
    // Stays null when the user's hive has no entry of its own. With one, hidesMachine tells
    // whether there is also a machine entry for it to stand in front of.
    Json overrideJson = nullptr;
    if (s.perUserOverride)
        overrideJson = {{"key", "HKCU\\" + ToUtf8(OfficeAddinKey(host))},
                        {"loadBehavior", OrNull(s.perUserOverride->loadBehavior)},
                        {"hidesMachine", s.perUserOverride->machineKeyExists}};
    Json installation = nullptr;
    // A null installation means none was determined; a folder that was found but not listed still
    // gives an object, with its problem.
    if (s.installation) {
        Json files = Json::array();
        for (const auto& file : s.installation->files) {
            Json entry = {{"name", ToUtf8(file.name)}, {"path", ToUtf8(file.path)}, {"size", file.size}};
            entry["markOfTheWeb"] = MarkJson(file.mark);
            // The hash decides which keys follow: with one, sha256 and pe are added; without one,
            // notHashed is added if a reason was recorded. The keys are absent otherwise, not
            // null.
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
    // The locals are moved into the result and are spent afterwards. The same product.bits is used
    // for both registrations, so their matchesOffice fields refer to one Office.
    return {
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
}

}  // namespace diag
