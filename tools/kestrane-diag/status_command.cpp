// `status [HOST]`: the switch, the latest step and a verdict, the class
// registration and the file it names, and Office's own view of the add-in.

#include "diagnostics/trace_text.h"
#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/json_output.h"
#include "tools/kestrane-diag/result_names.h"
#include "tools/kestrane-diag/status_report.h"
#include "tools/kestrane-diag/terminal_text.h"
#include "tools/kestrane-diag/trace_lines.h"

namespace diag {
namespace {

// Tells just two roots apart: a root other than HKEY_LOCAL_MACHINE comes out as HKCU. That fits
// FindRegistration and GatherHostStatus, which take their roots from those two hives.
const char* HiveName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

// Empty both when the value was not recorded and when its text is not in the form ParseResultCode
// accepts; callers then fall back to the raw text or to null.
std::optional<HRESULT> CodeOf(const std::optional<WString>& text) {
    return text ? ParseResultCode(*text) : std::nullopt;
}

// Goes from the least known to the most: file absent, file without a readable image, image of an
// unknown format, and then format, machine and kind. The early returns keep the later lines from
// reading an empty image.
std::string DescribeImage(const ClassRegistration& r) {
    if (!r.moduleExists) return "missing";
    if (!r.image) return "exists, unreadable";
    const BinaryImage& image = *r.image;
    if (image.format == "unknown") return "exists, not a PE or ELF module";
    std::string text = "exists, " + image.format + " " + image.machine + (image.isLibrary ? " library" : " executable");
    // matchesProcess also requires a library, so an executable of the tool's own bitness still
    // reads "does not match".
    text += r.matchesProcess ? ", matches" : ", does not match";
    return text + " this " + std::to_string(ProcessBits()) + "-bit tool";
}

// Writes one host as indented text from a HostStatus that has already been gathered. HostJson
// reports the same findings for programs, so check both when a field of HostStatus changes.
void PrintHost(const HostStatus& s, std::ostream& out) {
    const OfficeHost& host = *s.host;
    out << host.tag << " - " << ToUtf8(host.app) << " - " << ToUtf8(host.spec->progId) << "\n";
    out << "  verdict: " << s.verdict.text << "\n";
    out << "  diagnostics: " << (s.switchOn ? "on" : "off");
    out << (s.switchValue ? " (Enabled = " + DescribeValue(*s.switchValue) + ")" : " (no Enabled value)") << "\n";

    out << "  latest step:\n";
    for (const auto& entry : s.snapshot) {
        std::string name = ToUtf8(entry.name);
        std::string text = entry.text ? Shown(*entry.text) : "(not recorded)";
        if (name == "LastHResult") {
            // A code that parses is replaced by its HResultText; other text stays visible as it
            // was stored.
            if (auto code = CodeOf(entry.text)) text = HResultText(*code);
        }
        // Lines the texts up at one column: the 11 characters of LastHResult get 17 spaces to
        // reach 28. A name of 28 characters or more gets one space, since subtracting a larger
        // size from 28 would wrap around in size_t.
        out << "    " << name << std::string(name.size() < 28 ? 28 - name.size() : 1, ' ') << text << "\n";
    }

    const std::string clsid = ToUtf8(GuidToString(host.spec->clsid));
    // No registration means that neither hive had a non-empty module path, which includes a key
    // that exists without one. The searched key is printed so that the user can look at it.
    if (!s.registration) {
        out << "  class " << clsid << ": not registered (no file named under HKCU or HKLM "
            << ToUtf8(InprocServerKey(host)) << ")\n";
    } else {
        const ClassRegistration& r = *s.registration;
        out << "  class " << clsid << ": registered in " << DisplayPath(r.root, r.keyPath) << "\n";
        out << "    file " << Shown(r.modulePath) << ": " << DescribeImage(r) << "\n";
        out << "    ThreadingModel: " << (r.threadingModel ? Shown(*r.threadingModel) : "(not set)") << "\n";
        for (const FileBeside* file : {&r.managedAssembly, &r.activationHelper})
            out << "    beside it: " << Shown(file->path) << ": " << (file->exists ? "present" : "missing") << "\n";
    }

    out << "  Office (" << ToUtf8(host.app) << "):\n";
    for (const auto& entry : s.loadBehavior) {
        out << "    " << DisplayPath(entry.root, entry.keyPath) << ": ";
        // The value is empty both for a missing key and for a key without LoadBehavior; keyExists
        // is what tells them apart, so it is tested first.
        if (!entry.keyExists) out << "not present\n";
        else if (!entry.value) out << "no LoadBehavior value\n";
        else {
            const char* meaning = LoadBehaviorMeaning(*entry.value);
            out << "LoadBehavior " << *entry.value << " (" << (meaning ? meaning : "not a value Office uses") << ")\n";
        }
    }
    if (s.officeVersions.empty()) out << "    no Office version keys (Software\\Microsoft\\Office\\<version>) found\n";
    for (const auto& version : s.officeVersions) {
        out << "    " << Shown(version.version) << ": ";
        // disabledItems holds just the names of values that mention the add-in, so its size counts
        // the matches and not the whole DisabledItems key.
        if (version.disabledItems.empty()) out << "not in DisabledItems";
        else out << "DISABLED by Office (DisabledItems holds it in " << version.disabledItems.size() << " value(s))";
        if (version.doNotDisable) out << "; in DoNotDisableAddinList (" << *version.doNotDisable << ")\n";
        else out << "; not in DoNotDisableAddinList\n";
    }
}

Json FileJson(const FileBeside& file) { return {{"path", ToUtf8(file.path)}, {"exists", file.exists}}; }

std::optional<std::string> Utf8(const std::optional<WString>& text) {
    if (!text) return std::nullopt;
    return ToUtf8(*text);
}

// Null stands for a class that is not registered. Without an image, format, machine and bits are
// null and isLibrary is false, so a reader has to look at format to tell "not a library" from
// "could not be read".
Json RegistrationJson(const std::optional<ClassRegistration>& registration) {
    if (!registration) return nullptr;
    const ClassRegistration& r = *registration;
    return {
        {"hive", HiveName(r.root)},
        {"key", ToUtf8(r.keyPath)},
        {"file", ToUtf8(r.modulePath)},
        {"threadingModel", OrNull(Utf8(r.threadingModel))},
        {"fileExists", r.moduleExists},
        {"format", r.image ? Json(r.image->format) : Json()},
        {"machine", r.image ? Json(r.image->machine) : Json()},
        {"bits", r.image && r.image->bits != 0 ? Json(r.image->bits) : Json()},
        {"isLibrary", r.image && r.image->isLibrary},
        {"matchesProcess", r.matchesProcess},
        {"managedAssembly", FileJson(r.managedAssembly)},
        {"activationHelper", FileJson(r.activationHelper)},
    };
}

Json HostJson(const HostStatus& s) {
    const OfficeHost& host = *s.host;
    Json switchJson = {{"on", s.switchOn}, {"value", s.switchValue ? Json(DescribeValue(*s.switchValue)) : Json()}};

    Json snapshot = Json::object();
    for (const auto& entry : s.snapshot) snapshot[ToUtf8(entry.name)] = OrNull(Utf8(entry.text));
    const char* name = nullptr;
    // Index 2 is the result code in kSnapshotNames of status_report.cpp; reordering that list
    // would make this look up another value. The name stays null when the text is no code or the
    // code has no known name.
    if (auto code = CodeOf(s.snapshot[2].text)) name = HResultName(*code);
    snapshot["LastHResultName"] = OrNull(name);

    Json loadBehavior = Json::array();
    for (const auto& entry : s.loadBehavior) {
        // A number without a known meaning is still reported, with a null meaning beside it.
        const char* meaning = entry.value ? LoadBehaviorMeaning(*entry.value) : nullptr;
        loadBehavior.push_back({{"hive", HiveName(entry.root)},
                                {"key", ToUtf8(entry.keyPath)},
                                {"keyExists", entry.keyExists},
                                {"value", OrNull(entry.value)},
                                {"meaning", OrNull(meaning)}});
    }
    Json versions = Json::array();
    for (const auto& version : s.officeVersions) {
        Json disabled = Json::array();
        for (const auto& item : version.disabledItems) disabled.push_back(ToUtf8(item));
        versions.push_back({{"version", ToUtf8(version.version)},
                            {"disabledItems", std::move(disabled)},
                            {"doNotDisable", OrNull(version.doNotDisable)}});
    }
    return {
        {"host", host.tag},
        {"app", ToUtf8(host.app)},
        {"progId", ToUtf8(host.spec->progId)},
        {"clsid", ToUtf8(GuidToString(host.spec->clsid))},
        {"diagnostics", std::move(switchJson)},
        {"latestStep", std::move(snapshot)},
        {"verdict", {{"state", s.verdict.state}, {"text", s.verdict.text}}},
        {"registration", RegistrationJson(s.registration)},
        {"office", {{"loadBehavior", std::move(loadBehavior)}, {"versions", std::move(versions)}}},
    };
}

// All hosts are gathered before output starts, and the JSON form is one document with a "hosts"
// array even for a single host. The exit code tells whether the command ran, not what it found: a
// failed verdict still returns kExitOk.
int RunStatus(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    std::vector<HostStatus> statuses;
    for (const OfficeHost* host : hosts) statuses.push_back(GatherHostStatus(*host));
    if (line.Has("json")) {
        Json list = Json::array();
        for (const auto& s : statuses) list.push_back(HostJson(s));
        out << DumpJson({{"hosts", std::move(list)}}) << "\n";
        return kExitOk;
    }
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (i > 0) out << "\n";
        PrintHost(statuses[i], out);
    }
    return kExitOk;
}

}  // namespace

// The static is built on the first call and the same object is returned from then on, so callers
// may keep the reference.
const Command& StatusCommand() {
    static const Command command{
        "status",
        "where loading stopped, the registration, and Office's view",
        "Shows, for HOST or for every host: the diagnostics switch and its stored value;\n"
        "the latest traced step with its result code by name, and a verdict of where\n"
        "loading stopped; which file the class is registered to (HKCU, else HKLM\n"
        "Software\\Classes), whether it exists and is a library of this tool's bitness,\n"
        "and whether the managed assembly and Kestrane.Activation.dll lie beside it;\n"
        "LoadBehavior under HKCU and HKLM, and whether Office lists the add-in in\n"
        "Resiliency\\DisabledItems or DoNotDisableAddinList of each installed version.\n"
        "Reads only; writes nothing.",
        "",
        HostArgument::OneOrAllByDefault,
        {},
        &RunStatus,
    };
    return command;
}

}  // namespace diag
