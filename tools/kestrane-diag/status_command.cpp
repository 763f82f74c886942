// `status [HOST]`: the switch, the latest step and a verdict, the class
// registration and the file it names, and Office's own view of the add-in.

#include "diagnostics/trace_text.h"
#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/json.h"
#include "tools/kestrane-diag/result_names.h"
#include "tools/kestrane-diag/status_report.h"

namespace diag {
namespace {

const char* HiveName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

std::optional<HRESULT> CodeOf(const std::optional<WString>& text) {
    if (!text || text->size() != 10) return std::nullopt;
    try {
        return static_cast<HRESULT>(std::stoul(ToUtf8(*text), nullptr, 16));
    } catch (...) {
        return std::nullopt;
    }
}

std::string DescribeImage(const ClassRegistration& r) {
    if (!r.moduleExists) return "missing";
    if (!r.image) return "exists, unreadable";
    const BinaryImage& image = *r.image;
    if (image.format == "unknown") return "exists, not a PE or ELF module";
    std::string text = "exists, " + image.format + " " + image.machine + (image.isLibrary ? " library" : " executable");
    text += r.matchesProcess ? ", matches" : ", does not match";
    return text + " this " + std::to_string(ProcessBits()) + "-bit tool";
}

void PrintHost(const HostStatus& s, std::ostream& out) {
    const OfficeHost& host = *s.host;
    out << host.tag << " - " << ToUtf8(host.app) << " - " << ToUtf8(host.spec->progId) << "\n";
    out << "  verdict: " << s.verdict.text << "\n";
    out << "  diagnostics: " << (s.switchOn ? "on" : "off");
    out << (s.switchValue ? " (Enabled = " + DescribeValue(*s.switchValue) + ")" : " (no Enabled value)") << "\n";

    out << "  latest step:\n";
    for (const auto& entry : s.snapshot) {
        std::string name = ToUtf8(entry.name);
        std::string text = entry.text ? ToUtf8(*entry.text) : "(not recorded)";
        if (name == "LastHResult") {
            if (auto code = CodeOf(entry.text)) text = HResultText(*code);
        }
        out << "    " << name << std::string(name.size() < 28 ? 28 - name.size() : 1, ' ') << text << "\n";
    }

    const std::string clsid = ToUtf8(GuidToString(host.spec->clsid));
    if (!s.registration) {
        out << "  class " << clsid << ": not registered (no file named under HKCU or HKLM "
            << ToUtf8(InprocServerKey(host)) << ")\n";
    } else {
        const ClassRegistration& r = *s.registration;
        out << "  class " << clsid << ": registered in " << DisplayPath(r.root, r.keyPath) << "\n";
        out << "    file " << ToUtf8(r.modulePath) << ": " << DescribeImage(r) << "\n";
        out << "    ThreadingModel: " << (r.threadingModel ? ToUtf8(*r.threadingModel) : "(not set)") << "\n";
        for (const FileBeside* file : {&r.managedAssembly, &r.activationHelper})
            out << "    beside it: " << ToUtf8(file->path) << ": " << (file->exists ? "present" : "missing") << "\n";
    }

    out << "  Office (" << ToUtf8(host.app) << "):\n";
    for (const auto& entry : s.loadBehavior) {
        out << "    " << DisplayPath(entry.root, entry.keyPath) << ": ";
        if (!entry.keyExists) out << "not present\n";
        else if (!entry.value) out << "no LoadBehavior value\n";
        else {
            const char* meaning = LoadBehaviorMeaning(*entry.value);
            out << "LoadBehavior " << *entry.value << " (" << (meaning ? meaning : "not a value Office uses") << ")\n";
        }
    }
    if (s.officeVersions.empty()) out << "    no Office version keys (Software\\Microsoft\\Office\\<version>) found\n";
    for (const auto& version : s.officeVersions) {
        out << "    " << ToUtf8(version.version) << ": ";
        if (version.disabledItems.empty()) out << "not in DisabledItems";
        else out << "DISABLED by Office (DisabledItems holds it in " << version.disabledItems.size() << " value(s))";
        if (version.doNotDisable) out << "; in DoNotDisableAddinList (" << *version.doNotDisable << ")\n";
        else out << "; not in DoNotDisableAddinList\n";
    }
}

Json FileJson(const FileBeside& file) {
    return Json::Object().Set("path", Json::Text(ToUtf8(file.path))).Set("exists", Json::Bool(file.exists));
}

Json RegistrationJson(const std::optional<ClassRegistration>& registration) {
    if (!registration) return Json::Null();
    const ClassRegistration& r = *registration;
    Json json = Json::Object()
                    .Set("hive", Json::Text(HiveName(r.root)))
                    .Set("key", Json::Text(ToUtf8(r.keyPath)))
                    .Set("file", Json::Text(ToUtf8(r.modulePath)))
                    .Set("threadingModel", r.threadingModel ? Json::Text(ToUtf8(*r.threadingModel)) : Json::Null())
                    .Set("fileExists", Json::Bool(r.moduleExists));
    json.Set("format", r.image ? Json::Text(r.image->format) : Json::Null());
    json.Set("machine", r.image ? Json::Text(r.image->machine) : Json::Null());
    json.Set("bits", r.image && r.image->bits != 0 ? Json::Integer(r.image->bits) : Json::Null());
    json.Set("isLibrary", Json::Bool(r.image && r.image->isLibrary));
    json.Set("matchesProcess", Json::Bool(r.matchesProcess));
    json.Set("managedAssembly", FileJson(r.managedAssembly));
    json.Set("activationHelper", FileJson(r.activationHelper));
    return json;
}

Json HostJson(const HostStatus& s) {
    const OfficeHost& host = *s.host;
    Json switchJson = Json::Object().Set("on", Json::Bool(s.switchOn));
    switchJson.Set("value", s.switchValue ? Json::Text(DescribeValue(*s.switchValue)) : Json::Null());

    Json snapshot = Json::Object();
    for (const auto& entry : s.snapshot) {
        std::optional<std::string> text;
        if (entry.text) text = ToUtf8(*entry.text);
        snapshot.Set(ToUtf8(entry.name), Json::OptionalText(text));
    }
    const char* name = nullptr;
    if (auto code = CodeOf(s.snapshot[2].text)) name = HResultName(*code);
    snapshot.Set("LastHResultName", name ? Json::Text(name) : Json::Null());

    Json loadBehavior = Json::Array();
    for (const auto& entry : s.loadBehavior) {
        const char* meaning = entry.value ? LoadBehaviorMeaning(*entry.value) : nullptr;
        loadBehavior.Add(Json::Object()
                             .Set("hive", Json::Text(HiveName(entry.root)))
                             .Set("key", Json::Text(ToUtf8(entry.keyPath)))
                             .Set("keyExists", Json::Bool(entry.keyExists))
                             .Set("value", entry.value ? Json::Integer(*entry.value) : Json::Null())
                             .Set("meaning", meaning ? Json::Text(meaning) : Json::Null()));
    }
    Json versions = Json::Array();
    for (const auto& version : s.officeVersions) {
        Json disabled = Json::Array();
        for (const auto& item : version.disabledItems) disabled.Add(Json::Text(ToUtf8(item)));
        versions.Add(Json::Object()
                         .Set("version", Json::Text(ToUtf8(version.version)))
                         .Set("disabledItems", std::move(disabled))
                         .Set("doNotDisable", version.doNotDisable ? Json::Integer(*version.doNotDisable) : Json::Null()));
    }
    return Json::Object()
        .Set("host", Json::Text(host.tag))
        .Set("app", Json::Text(ToUtf8(host.app)))
        .Set("progId", Json::Text(ToUtf8(host.spec->progId)))
        .Set("clsid", Json::Text(ToUtf8(GuidToString(host.spec->clsid))))
        .Set("diagnostics", std::move(switchJson))
        .Set("latestStep", std::move(snapshot))
        .Set("verdict", Json::Object().Set("state", Json::Text(s.verdict.state)).Set("text", Json::Text(s.verdict.text)))
        .Set("registration", RegistrationJson(s.registration))
        .Set("office", Json::Object().Set("loadBehavior", std::move(loadBehavior)).Set("versions", std::move(versions)));
}

int RunStatus(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, 0, "all", true, err);
    if (hosts.empty()) return kExitUsage;
    std::vector<HostStatus> statuses;
    for (const OfficeHost* host : hosts) statuses.push_back(GatherHostStatus(*host));
    if (line.Has("json")) {
        Json list = Json::Array();
        for (const auto& s : statuses) list.Add(HostJson(s));
        out << Json::Object().Set("hosts", std::move(list)).Dump() << "\n";
        return kExitOk;
    }
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (i > 0) out << "\n";
        PrintHost(statuses[i], out);
    }
    return kExitOk;
}

}  // namespace

const Command& StatusCommand() {
    static const Command command{
        "status",
        "status [HOST|all] [--json]",
        "where loading stopped, the registration, and Office's view",
        "Shows, for HOST or for every host: the diagnostics switch and its stored value;\n"
        "the latest traced step with its result code by name, and a verdict of where\n"
        "loading stopped; which file the class is registered to (HKCU, else HKLM\n"
        "Software\\Classes), whether it exists and is a library of this tool's bitness,\n"
        "and whether the managed assembly and Kestrane.Activation.dll lie beside it;\n"
        "LoadBehavior under HKCU and HKLM, and whether Office lists the add-in in\n"
        "Resiliency\\DisabledItems or DoNotDisableAddinList of each installed version.\n"
        "Reads only; writes nothing.\n",
        {},
        1,
        &RunStatus,
    };
    return command;
}

}  // namespace diag
