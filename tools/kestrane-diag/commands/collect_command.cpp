// `collect [--out FILE]`: one support bundle, a JSON document with a readable
// text and the report page beside it, with everything `status` and `trace`
// know. The page is rendered from the very text the JSON file receives.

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
#include "tools/kestrane-diag/report/bundle_file.h"
#include "tools/kestrane-diag/report/report_page.h"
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
// Stands in three places: the head of the text file, the bundle's "privacy" member and the closing
// message on the terminal.
constexpr char kPrivacy[] =
    "No passwords, keys, tokens or document contents are collected. File paths are, and they hold the user's "
    "name; the trace holds the add-in's own error texts.";

// "kestrane-support-20261224T101500Z.json" from the trace's own UTC stamp.
std::string DefaultBundleName() {
    // Only digits, T and Z are kept, so no separator of the stamp reaches the file name. Eight
    // date digits, T, nine time digits and Z make 19 characters, and the erase takes the three at
    // 15 to 17: 20261224T101500123Z becomes 20261224T101500Z.
    std::string stamp;
    for (char c : ToUtf8(UtcNowString()))
        if ((c >= '0' && c <= '9') || c == 'T' || c == 'Z') stamp += c;
    // The stamp is YYYYMMDDTHHMMSSmmmZ; the milliseconds are dropped.
    if (stamp.size() == 19) stamp.erase(15, 3);
    // A bare name without a folder, which AbsolutePath later places in the current one.
    return BundleNamePrefix() + "-" + stamp + ".json";
}

// In place of whatever stands at the name: with --force that may be a link,
// which is replaced and never written through.
bool WriteText(const std::string& file, const std::string& text) {
    return ReplaceFileContents(AbsolutePath(file), text);
}

Json ClassJson(const std::optional<ClassRegistration>& registration) {
    // Null rather than an empty object: ViewsJson tests for it before it adds perMachine.
    if (!registration) return nullptr;
    // The bits member is null both when there is no image and when its bits are 0, so that an
    // unknown bitness does not appear as a number.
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
        // Added only when the view has a class at all. When the class found there is itself the
        // per-machine one, perMachine shows the same registration again.
        if (!entry.is_null()) entry["perMachine"] = ClassJson(FindRegistrationIn(host, view, HKEY_LOCAL_MACHINE));
        views[ViewName(view)] = std::move(entry);
    }
    return views;
}

// The task pane control's registration in both views, beside the class's.
Json ControlViewsJson(const AddinSpec& host) {
    // Call this only for a host with task panes, as RunCollect does: the result of
    // FindControlRegistration is dereferenced directly.
    Json views = Json::object();
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        views[ViewName(view)] = ControlJson(*FindControlRegistration(host, view), FindRegistration(host, view));
    return views;
}

// When --out is absent, out stays empty and RunCollect makes the default name, so that it carries
// the time of the run.
struct CollectOptions : CommonOptions {
    std::optional<std::string> out;
    bool force = false;
};

// Checks the three names, gathers the facts, builds the JSON and the text side by side in one loop
// over the hosts, renders the page and then writes. The first write comes after everything has
// been gathered and rendered. Keep that order, so that trouble while gathering does not leave half
// a bundle behind.
int RunCollect(const Command& command, const CollectOptions& line, std::ostream& out, std::ostream& err) {
    const std::string jsonFile = line.out.value_or(DefaultBundleName());
    const std::string textFile = FileBesideBundle(jsonFile, ".txt");
    const std::string pageFile = FileBesideBundle(jsonFile, ".html");
    for (const std::string& file : {jsonFile, textFile, pageFile}) {
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is missing counts as
        // existing too; plain exists() would follow it and find nothing. All three names are
        // checked before any work starts, so one taken name ends the command with no file written.
        if (!line.force &&
            std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(AbsolutePath(file)), error))) {
            ReportError(command, Shown(file) + " exists; give --force to replace it", err);
            return kExitFailed;
        }
    }
    FileDetailCache fileDetails;
    StatusOptions options;
    // The options hold only a pointer, so the cache has to live as long as they are used.
    options.fileDetails = &fileDetails;
    // Gathered once and used for the text, the host statuses and the JSON, so that both documents
    // describe the same machine.
    const MachineFacts machine = GatherMachineFacts();
    Json hosts = Json::array();
    std::ostringstream text;
    text << KESTRANE_MODULE_STEM " support bundle, written " << ToUtf8(UtcNowString()) << " by " KESTRANE_TOOL_NAME " "
         << ProductVersion() << " (" << machine.toolBits << "-bit)\n"
         << kPrivacy << "\n\n";
    // The command takes no host argument: the bundle covers every entry of kAllHosts.
    const StatusReport report = GatherStatus({std::begin(kAllHosts), std::end(kAllHosts)}, machine, options);
    PrintMachine(machine, options, report.machineCauses, text);
    for (const HostStatus& status : report.hosts) {
        const AddinSpec& host = *status.host;
        // Read once per host, with the parsed lines going to both the JSON and the text. A second
        // read could differ, since a running host may add lines in between.
        const RecentTrace trace = ReadRecentTrace(host);
        std::vector<TraceLine> lines;
        for (const auto& stored : trace.lines) lines.push_back(ParseTraceLine(stored));
        Json entry = {{"host", HostTag(host)}, {"status", HostJson(status)}, {"registrationViews", ViewsJson(host)}};
        if (HasTaskPanes(host)) entry["taskPaneControlViews"] = ControlViewsJson(host);
        // Exactly one of trace and traceError is filled. A trace that was read, even one without
        // lines, goes through TraceJson and leaves the error null; a failed read gives a null
        // trace and the error's text. An empty trace can thus be told from an unreadable one.
        entry["trace"] = trace.Read() ? TraceJson(lines) : Json();
        entry["traceError"] = trace.Read() ? Json() : Json(Win32ErrorText(trace.status));
        entry["traceOlderLinesLeftOut"] = trace.leftOut;
        // The entry is moved from here on; the text below is built from status, trace and lines
        // instead.
        hosts.push_back(std::move(entry));
        text << "\n";
        PrintHost(status, text);
        if (status.installation && status.installation->listed) {
            text << "  files:\n";
            for (const auto& file : status.installation->files) {
                const FileDetails& details = file.details;
                // When sha256 is empty, the text in notHashed takes its place, so the column is
                // still filled.
                text << "    " << Shown(file.name) << "  " << file.size << " bytes  "
                     << (details.sha256.empty() ? details.notHashed : "sha256 " + details.sha256);
                // A file without PE details gets neither version nor signature. One that has them
                // but no version reads "no version", which keeps the two cases apart.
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
        // An unreadable trace does not fail the command: the text says so, and the rest of the
        // bundle is still written.
        if (!trace.Read()) {
            text << "  trace: could not be read (" << Win32ErrorText(trace.status) << "); collect again\n";
        } else {
            text << "  trace, " << lines.size() << " line(s):\n";
            PrintTrace(lines, text);
        }
    }
    Json contents = Json::array();
    for (const char* item : kContents) contents.push_back(item);
    // One host with task panes is enough. The test is the same HasTaskPanes that adds
    // taskPaneControlViews above, so the list names that member only when some host entry has it.
    if (std::any_of(std::begin(kAllHosts), std::end(kAllHosts),
                    [](const AddinSpec* host) { return HasTaskPanes(*host); }))
        contents.push_back(kControlContents);
    // Members are written in the order given here. contents and hosts are moved in and must not be
    // used afterwards. UtcNowString is called anew, so this time may be later than the one in the
    // default file name or at the head of the text.
    const Json bundle = {{"kind", BundleKind()},
                         {"formatVersion", kBundleFormatVersion},
                         {"written", ToUtf8(UtcNowString())},
                         {"tool", {{"version", ProductVersion()}, {"bits", machine.toolBits}}},
                         {"contents", std::move(contents)},
                         {"privacy", kPrivacy},
                         {"textFile", textFile},
                         {"machine", MachineJson(machine, options, report.machineCauses)},
                         {"hosts", std::move(hosts)}};
    // DumpJson rather than the library's plain dump(), which by default throws on text that is not
    // valid UTF-8, such as a lone surrogate from the registry.
    const std::string jsonText = DumpJson(bundle) + "\n";
    // A page that could not be rendered does not hold back the bundle: its html is looked at only
    // after the JSON and the text are written.
    const RenderedPage page = RenderBundlePage(jsonText);
    // The || stops at the first failure. If the JSON fails, the text is not tried; if the text
    // fails, the JSON is already on disk. The message names both files because either may be the
    // one that failed.
    if (!WriteText(jsonFile, jsonText) || !WriteText(textFile, text.str())) {
        ReportError(command, "could not write " + Shown(jsonFile) + " and " + Shown(textFile), err);
        return kExitFailed;
    }
    // The page comes last because the bundle is of use without it, yet the exit code still tells
    // of the failure. The html is tested before it is dereferenced, and the message separates a
    // page that was not rendered, with its problem, from one that could not be written.
    if (!page.html || !WriteText(pageFile, *page.html)) {
        ReportError(command,
                    "wrote the bundle and its text, but not the page " + Shown(pageFile) + " (" +
                        (page.html ? "it could not be written" : Shown(page.problem)) + "); send the bundle as it is",
                    err);
        return kExitFailed;
    }
    // Named in full, so that the user finds them wherever the tool ran.
    const std::string jsonPath = ToUtf8(AbsolutePath(jsonFile)), textPath = ToUtf8(AbsolutePath(textFile)),
                      pagePath = ToUtf8(AbsolutePath(pageFile));
    // The JSON form takes the paths unchanged, since JSON escapes control characters itself; the
    // sentence for people passes them through Shown.
    if (line.json)
        out << DumpJson(CommandJson(command, {{"json", jsonPath}, {"text", textPath}, {"page", pagePath}})) << "\n";
    else
        out << "wrote the support bundle " << Shown(jsonPath) << ", its readable text " << Shown(textPath)
            << " and its report page " << Shown(pagePath)
            << " (open it in a browser).\nNothing secret is in it: " << kPrivacy << "\n";
    return kExitOk;
}

}  // namespace

const Command& CollectCommand() {
    // Static and declared before the command, so that the pointer from c_str() given to the --out
    // option stays valid as long as the command exists.
    static const std::string outHelp = "the JSON file; default: " + BundleNamePrefix() + "-<UTC time>.json here";
    static const Command command = MakeCommand(
        {"collect", "write one support bundle: status, traces, files, machine (writes files)",
         "Writes one JSON document with everything support needs: every host's status\n"
         "and whole trace; the OS, Office's version and bitness, the .NET Framework\n"
         "release and whether the tool ran elevated; the installation folder's files\n"
         "with size, version, SHA-256 and signature; the policies, the resiliency\n"
         "entries and the class registration in both registry views. The document\n"
         "lists what it holds. Beside it go a readable text (the same name with .txt)\n"
         "and the report page (.html), rendered from the JSON as `report` renders it.\n"
         "No passwords, keys or document contents are collected; paths hold the user's\n"
         "name. An existing file is kept unless --force is given; --force replaces\n"
         "what stands at each name, a link too, and never writes through a link.",
         ""},
        HostArgument::None,
        {Value("out", "FILE", outHelp.c_str(), &CollectOptions::out),
         Flag("force", "replace existing files (a link is replaced, not written through)", &CollectOptions::force)},
        &RunCollect);
    return command;
}

}  // namespace kestrane::diag
