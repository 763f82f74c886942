// `collect [--out FILE]`: one support bundle, a JSON document and a readable
// text beside it, with everything `status` and `trace` know.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "diagnostics/trace_text.h"
#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/status/status_json.h"
#include "tools/kestrane-diag/status/status_text.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// What the bundle holds, said in the bundle itself.
const char* const kContents[] = {
    "machine: the operating system and its bitness, this tool's bitness, whether it ran elevated, the .NET "
    "Framework release and the assembly binding log's switches",
    "hosts[].status: what `" KESTRANE_TOOL_NAME
    " status` shows for each host, as JSON: the verdict and its causes, the "
    "diagnostics switch, the latest step, Office's version and bitness, the class registration, LoadBehavior, the "
    "resiliency entries (DisabledItems, CrashingAddinList, DoNotDisableAddinList) and the policies",
    "hosts[].registrationViews: the class registration in the 32-bit and the 64-bit registry view, with the "
    "per-machine one (perMachine) beside the per-user one that COM finds first",
    "hosts[].status.installation: the installation folder's files with size, version, SHA-256, signature and Mark "
    "of the Web",
    "hosts[].trace: the host's whole RecentTrace, as `" KESTRANE_TOOL_NAME " trace` reads it",
};
// Said only in a product whose hosts have task panes.
constexpr char kControlContents[] =
    "hosts[].taskPaneControlViews: for a host with task panes, its control's ProgId and class registration in "
    "the 32-bit and the 64-bit registry view";
constexpr char kPrivacy[] =
    "No passwords, keys, tokens or document contents are collected. File paths are, and they hold the user's "
    "name; the trace holds the add-in's own error texts.";

// "kestrane-support": the bundle's file names begin with it, and its kind.
std::string BundlePrefix() { return LowerAscii(KESTRANE_MODULE_STEM "-support"); }

// "kestrane-support-20261224T101500Z.json" from the trace's own UTC stamp.
std::string DefaultBundleName() {
    std::string stamp;
    for (char c : ToUtf8(UtcNowString()))
        if ((c >= '0' && c <= '9') || c == 'T' || c == 'Z') stamp += c;
    // The stamp is YYYYMMDDTHHMMSSmmmZ; the milliseconds are dropped.
    if (stamp.size() == 19) stamp.erase(15, 3);
    return BundlePrefix() + "-" + stamp + ".json";
}

std::string TextFileFor(const std::string& jsonFile) {
    const size_t dot = jsonFile.find_last_of('.');
    const size_t separator = jsonFile.find_last_of("\\/");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator) &&
        EqualsIgnoringAsciiCase(std::string_view(jsonFile).substr(dot), ".json"))
        return jsonFile.substr(0, dot) + ".txt";
    return jsonFile + ".txt";
}

// In place of whatever stands at the name: with --force that may be a link,
// which is replaced and never written through.
bool WriteText(const std::string& file, const std::string& text) {
    return ReplaceFileContents(AbsolutePath(file), text);
}

Json ClassJson(const std::optional<ClassRegistration>& registration) {
    if (!registration) return nullptr;
    return {{"hive", registration->root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"},
            {"key", ToUtf8(registration->keyPath)},
            {"file", ToUtf8(registration->modulePath)},
            {"fileExists", registration->moduleExists},
            {"bits", registration->image && registration->image->bits ? Json(registration->image->bits) : Json()}};
}

// Each view's class as COM finds it (HKCU's first), and the per-machine one
// besides, which a per-user one hides from all but an elevated Office.
Json ViewsJson(const AddinSpec& host) {
    Json views = Json::object();
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
        Json entry = ClassJson(FindRegistration(host, view));
        if (!entry.is_null()) entry["perMachine"] = ClassJson(FindRegistrationIn(host, view, HKEY_LOCAL_MACHINE));
        views[ViewName(view)] = std::move(entry);
    }
    return views;
}

// The task pane control's registration in both views, beside the class's.
Json ControlViewsJson(const AddinSpec& host) {
    Json views = Json::object();
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        views[ViewName(view)] = ControlJson(*FindControlRegistration(host, view), FindRegistration(host, view));
    return views;
}

struct CollectOptions : CommonOptions {
    std::optional<std::string> out;
    bool force = false;
};

int RunCollect(const Command& command, const CollectOptions& line, std::ostream& out, std::ostream& err) {
    const std::string jsonFile = line.out.value_or(DefaultBundleName());
    const std::string textFile = TextFileFor(jsonFile);
    for (const std::string& file : {jsonFile, textFile}) {
        std::error_code error;
        if (!line.force &&
            std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(AbsolutePath(file)), error))) {
            ReportError(command, Shown(file) + " exists; give --force to replace it", err);
            return kExitFailed;
        }
    }
    FileDetailCache fileDetails;
    StatusOptions options;
    options.fileDetails = &fileDetails;
    const MachineFacts machine = GatherMachineFacts();
    Json hosts = Json::array();
    std::ostringstream text;
    text << KESTRANE_MODULE_STEM " support bundle, written " << ToUtf8(UtcNowString()) << " by " KESTRANE_TOOL_NAME " "
         << ProductVersion() << " (" << machine.toolBits << "-bit)\n"
         << kPrivacy << "\n\n";
    const StatusReport report = GatherStatus({std::begin(kAllHosts), std::end(kAllHosts)}, machine, options);
    PrintMachine(machine, options, report.machineCauses, text);
    for (const HostStatus& status : report.hosts) {
        const AddinSpec& host = *status.host;
        const RecentTrace trace = ReadRecentTrace(host);
        std::vector<TraceLine> lines;
        for (const auto& stored : trace.lines) lines.push_back(ParseTraceLine(stored));
        Json entry = {{"host", HostTag(host)}, {"status", HostJson(status)}, {"registrationViews", ViewsJson(host)}};
        if (HasTaskPanes(host)) entry["taskPaneControlViews"] = ControlViewsJson(host);
        entry["trace"] = trace.Read() ? TraceJson(lines) : Json();
        entry["traceError"] = trace.Read() ? Json() : Json(Win32ErrorText(trace.status));
        entry["traceOlderLinesLeftOut"] = trace.leftOut;
        hosts.push_back(std::move(entry));
        text << "\n";
        PrintHost(status, text);
        if (status.installation && status.installation->listed) {
            text << "  files:\n";
            for (const auto& file : status.installation->files) {
                const FileDetails& details = file.details;
                text << "    " << Shown(file.name) << "  " << file.size << " bytes  "
                     << (details.sha256.empty() ? details.notHashed : "sha256 " + details.sha256);
                if (details.pe) {
                    text << "  "
                         << (details.pe->version ? "version " + details.pe->version->fileVersion : "no version");
                    text << "  " << SignatureStateName(details.pe->signature.state);
                }
                if (file.mark.zoneId) text << "  ZoneId " << *file.mark.zoneId;
                if (!file.mark.problem.empty()) text << "  Zone.Identifier: " << file.mark.problem;
                text << "\n";
            }
        }
        if (!trace.Read()) {
            text << "  trace: could not be read (" << Win32ErrorText(trace.status) << "); collect again\n";
        } else {
            text << "  trace, " << lines.size() << " line(s):\n";
            PrintTrace(lines, text);
        }
    }
    Json contents = Json::array();
    for (const char* item : kContents) contents.push_back(item);
    if (std::any_of(std::begin(kAllHosts), std::end(kAllHosts),
                    [](const AddinSpec* host) { return HasTaskPanes(*host); }))
        contents.push_back(kControlContents);
    const Json bundle = {
        {"kind", BundlePrefix() + "-bundle"}, {"formatVersion", 1},
        {"written", ToUtf8(UtcNowString())},  {"tool", {{"version", ProductVersion()}, {"bits", machine.toolBits}}},
        {"contents", std::move(contents)},    {"privacy", kPrivacy},
        {"textFile", TextFileFor(jsonFile)},  {"machine", MachineJson(machine, options, report.machineCauses)},
        {"hosts", std::move(hosts)}};
    if (!WriteText(jsonFile, DumpJson(bundle) + "\n") || !WriteText(textFile, text.str())) {
        ReportError(command, "could not write " + Shown(jsonFile) + " and " + Shown(textFile), err);
        return kExitFailed;
    }
    // Named in full, so that the user finds them wherever the tool ran.
    const std::string jsonPath = ToUtf8(AbsolutePath(jsonFile)), textPath = ToUtf8(AbsolutePath(textFile));
    if (line.json) out << DumpJson(CommandJson(command, {{"json", jsonPath}, {"text", textPath}})) << "\n";
    else
        out << "wrote the support bundle " << Shown(jsonPath) << " and its readable text " << Shown(textPath)
            << ".\nNothing secret is in it: " << kPrivacy << "\n";
    return kExitOk;
}

}  // namespace

const Command& CollectCommand() {
    static const std::string outHelp = "the JSON file; default: " + BundlePrefix() + "-<UTC time>.json here";
    static const Command command = MakeCommand(
        {"collect", "write one support bundle: status, traces, files, machine (writes a file)",
         "Writes one JSON document with everything support needs, and a readable text\n"
         "file beside it (the same name with .txt): every host's status and whole\n"
         "trace; the OS, Office's version and bitness, the .NET Framework release and\n"
         "whether the tool ran elevated; the installation folder's files with size,\n"
         "version, SHA-256 and signature; the policies, the resiliency entries and the\n"
         "class registration in both registry views. The document lists what it holds.\n"
         "No passwords, keys or document contents are collected; paths hold the user's\n"
         "name. An existing file is kept unless --force is given; --force replaces\n"
         "what stands at either name, a link too, and never writes through a link.",
         ""},
        HostArgument::None,
        {Value("out", "FILE", outHelp.c_str(), &CollectOptions::out),
         Flag("force", "replace existing files (a link is replaced, not written through)", &CollectOptions::force)},
        &RunCollect);
    return command;
}

}  // namespace kestrane::diag
