// `smoke HOST [--dll PATH] [--callback NAME] [--click] [--show-xml] [--verbose]`:
// plays an Office start against the DLL, checks the ribbon XML and its
// callbacks and the task panes the add-in asks for, says the root cause of a
// failure once, and shows each call's result and time, then the trace it
// wrote.

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_text.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registry_access.h"
#include "tools/kestrane-diag/readers/binary_image.h"
#include "tools/kestrane-diag/smoke/root_cause.h"
#include "tools/kestrane-diag/smoke/smoke_json.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"
#include "tools/kestrane-diag/smoke/smoke_text.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// Plays an Office start against one COM server and judges the outcome. RunSmoke checks the file
// first, reads the host's trace before and after the run, and takes the difference as the lines
// this run wrote. The run's result, those lines and facts about the binary go to FindRootCause,
// whose one answer serves both the JSON and the text output. The registry helpers look up the
// class behind a task pane and the next step the DLL suggested; the session receives both lookups
// as callbacks. A failed call or a pane without its control makes the command fail.
struct SmokeCommandOptions : CommonOptions {
    std::optional<std::string> dll;
    std::optional<std::string> callback;
    bool click = false;
    bool showXml = false;
    bool verbose = false;
};

// The DLL's latest step as the trace's snapshot keeps it: the only place
// that holds the next step it suggested.
struct Snapshot {
    // Each value is read on its own and may be absent on its own, so callers test the ones they
    // need before use.
    std::optional<WString> stage, status, code, nextStep;
};

// The values are matched to the fields by position and all have the same type: reordering the
// fields of Snapshot without reordering these reads would swap them with no compile error.
Snapshot ReadSnapshot(const AddinSpec& host) {
    const WString key = GetNativeTraceSubKey(host);
    return {QueryText(HKEY_CURRENT_USER, key, trace_value::kLastStage),
            QueryText(HKEY_CURRENT_USER, key, trace_value::kLastStatus),
            QueryText(HKEY_CURRENT_USER, key, trace_value::kLastHResult),
            QueryText(HKEY_CURRENT_USER, key, trace_value::kSuggestedNextStep)};
}

// The first ERROR the DLL traced during the run, and the next step it
// suggested, taken when the snapshot still holds that step, as when every
// retried call failed the same way.
std::optional<TracedFailure> FirstTracedFailure(const AddinSpec& host, const std::vector<TraceLine>& written) {
    // Returns at the first error line, because later errors may only follow from it. The snapshot
    // is read only once such a line is found.
    for (const auto& line : written) {
        if (line.status != ToUtf8(StatusText(TraceStatus::Error))) continue;
        TracedFailure failure{line.stage, line.detail, line.hr, ""};
        const Snapshot snapshot = ReadSnapshot(host);
        // The snapshot describes the latest step, not necessarily this one. If the run failed
        // first at stage A and then at stage B, the snapshot holds B, and A is returned with an
        // empty next step rather than with B's advice. Stage and code must both match.
        if (snapshot.stage && snapshot.code && snapshot.nextStep && ToUtf8(*snapshot.stage) == line.stage &&
            ParseResultCode(*snapshot.code) == line.hr)
            failure.nextStep = ToUtf8(*snapshot.nextStep, LoneSurrogate::Replace);
        return failure;
    }
    return std::nullopt;
}

// What the snapshot suggests when its step is an error with `hr`.
std::string SnapshotNextStep(const AddinSpec& host, HRESULT hr) {
    // Looser than FirstTracedFailure: the status must be an error and the code must equal `hr`,
    // but the stage is not compared, as the caller passes only a result code. An empty string
    // means there is no suggestion that fits.
    const Snapshot snapshot = ReadSnapshot(host);
    if (!snapshot.status || !snapshot.code || !snapshot.nextStep ||
        *snapshot.status != StatusText(TraceStatus::Error) || ParseResultCode(*snapshot.code) != hr)
        return "";
    return ToUtf8(*snapshot.nextStep, LoneSurrogate::Replace);
}

const WString kClasses = WIDE("Software\\Classes\\");

// The class COM would create for a task pane's control id (a CLSID in
// braces, else a ProgId), and the DLL it names: the user's registration over
// the machine's, as Windows merges them, in this process's registry view.
RegisteredClass FindRegisteredClass(const WString& axId) {
    // found.clsid is set only after a successful parse, so it also tells whether the local `clsid`
    // holds a usable value. An empty id, a malformed one or an unregistered ProgId returns with it
    // unset.
    RegisteredClass found;
    CLSID clsid{};
    if (!axId.empty() && axId.front() == WIDE('{')) {
        if (SUCCEEDED(CLSIDFromString(axId.c_str(), &clsid))) found.clsid = clsid;
    } else if (!axId.empty() && axId.find(WIDE('\\')) == WString::npos) {
        // A ProgId is one key's name; an id with a separator would reach into other keys.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const auto text = QueryText(root, kClasses + axId + WIDE("\\CLSID"), nullptr);
            // Only a missing value moves the search on to the machine's key. A user's value that
            // does not parse still ends it, so the machine's registration is not reported in place
            // of the one that hides it.
            if (!text) continue;
            if (SUCCEEDED(CLSIDFromString(text->c_str(), &clsid))) found.clsid = clsid;
            break;
        }
    }
    if (!found.clsid) return found;
    // The registry path is built from the parsed CLSID, so a braced id and a ProgId continue the
    // same way from here.
    const WString clsidText = GuidToString(clsid);
    found.clsidText = ToUtf8(clsidText);
    const WString server = kClasses + WIDE("CLSID\\") + clsidText + WIDE("\\InprocServer32");
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const auto path = QueryText(root, server, nullptr);
        // An empty path counts as no registration, and the machine's key is tried next. If neither
        // names a file, the class is returned with its CLSID but no module.
        if (!path || path->empty()) continue;
        // COM expands a REG_EXPAND_SZ path before it loads the file.
        const auto stored = QueryValue(root, server, nullptr);
        // QueryText gives the text without its type, hence the second read. A plain REG_SZ path is
        // kept as it stands, so a literal `%` in it is not taken for a variable.
        found.module = stored && stored->type == REG_EXPAND_SZ ? ExpandVariables(*path) : *path;
        break;
    }
    return found;
}

int RunSmoke(const Command& command, const SmokeCommandOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    const AddinSpec& host = *hosts.front();
    // The options keep a pointer to the host, and the last callback captures it by reference, so
    // `hosts` must outlive the run. Without --callback the name passed on is empty.
    SmokeOptions options{&host,
                         line.dll ? AbsolutePath(*line.dll) : DefaultModulePath(),
                         FromUtf8(line.callback.value_or("")),
                         line.click,
                         &FindRegisteredClass,
                         [&host](HRESULT hr) { return SnapshotNextStep(host, hr); }};
    if (!FileExists(options.modulePath)) {
        ReportError(command,
                    "the COM server " + Shown(options.modulePath) + " does not exist" +
                        (line.dll ? "" : " (name it with --dll PATH)"),
                    err);
        return kExitFailed;
    }
    // A file that cannot be inspected does not stop the command: the image is then empty, and the
    // load attempt itself shows what is wrong.
    const std::optional<BinaryImage> image = InspectBinary(options.modulePath);
#ifndef _WIN32
    // dlopen would read a PE file as a damaged library and say so obscurely.
    if (image && image->format == "PE") {
        ReportError(command,
                    "the COM server " + Shown(options.modulePath) + " is a Windows DLL (PE, " + image->machine +
                        "), which this Linux build cannot load: play it with the Windows " KESTRANE_TOOL_NAME
                        ".exe of " +
                        image->machine +
                        " beside it, on Windows or under Wine, or name " KESTRANE_LINUX_MODULE_FILE " with --dll",
                    err);
        return kExitFailed;
    }
#endif

    // The read before, the run and the read after must stay in this order. Lines that were already
    // in the history would otherwise be reported as written by this run, and FirstTracedFailure
    // could blame an old error.
    const RecentTrace traceBefore = ReadRecentTrace(host);
    const SmokeResult result = PlayOfficeStart(options);
    const RecentTrace traceAfter = ReadRecentTrace(host);
    // Without both reads, which lines the run wrote is not known: none is
    // shown rather than the whole history as new.
    const LSTATUS traceStatus = traceBefore.Read() ? traceAfter.status : traceBefore.status;
    std::vector<TraceLine> written;
    if (traceStatus == ERROR_SUCCESS)
        for (const auto& text : NewTraceLines(traceBefore.lines, traceAfter.lines))
            written.push_back(ParseTraceLine(text));
    // Failed calls and panes are counted apart because the text result names them separately: 2
    // and 1 print as `2 call(s) failed, 1 task pane(s) without their control`. Either count alone
    // is enough to fail the command.
    size_t failedCalls = 0;
    for (const auto& step : result.steps) failedCalls += step.failed ? 1 : 0;
    size_t panesWithoutControl = 0;
    for (const auto& pane : result.taskPanes.panes) panesWithoutControl += pane.Failed() ? 1 : 0;
    const bool failed = failedCalls + panesWithoutControl != 0;
    const bool tracing = IsRegistryDiagnosticsEnabled(host);

    // Filled by position. The 0 and the empty text stand for unknown bitness and machine, and stay
    // so unless the binary was recognised as PE. taskPaneControl is dereferenced only for a host
    // that has task panes.
    SmokeContext context{HostTag(host),
                         ToUtf8(options.modulePath, LoneSurrogate::Replace),
                         0,
                         "",
                         ProcessBits(),
                         tracing,
                         FirstTracedFailure(host, written),
                         HasTaskPanes(host) ? ToUtf8(host.taskPaneControl->progId) : ""};
    if (image && image->format == "PE") {
        context.moduleBits = image->bits;
        context.moduleMachine = image->machine;
    }
    const std::optional<RootCause> cause = FindRootCause(result, context);

    if (line.json) {
        // The start has already been played, so the callback only packs the results and ignores
        // its argument. This fits because the command takes exactly one host.
        return ForEachHost(command, hosts, line, out, [&](const AddinSpec&) {
            Json fields{{"dll", ToUtf8(options.modulePath)}};
            AddSmokeJson(result, cause, fields);
            fields["failed"] = failed;
            fields["diagnosticsOn"] = tracing;
            // An unread trace is null with its reason in traceError; a trace that was read leaves
            // traceError null. A reader can thus tell "nothing written" from "not known".
            fields["trace"] = traceStatus == ERROR_SUCCESS ? TraceJson(written) : Json();
            fields["traceError"] = traceStatus == ERROR_SUCCESS ? Json() : Json(Win32ErrorText(traceStatus));
            return HostOutcome{std::move(fields), failed};
        });
    }
    out << "smoke " << HostTag(host) << ": an Office start against " << Shown(options.modulePath) << "\n";
    PrintSmokeResult(result, cause, {line.verbose, line.showXml}, out);
    if (!failed) {
        out << "result: every call succeeded\n";
    } else {
        out << "result: ";
        if (failedCalls != 0) out << failedCalls << " call(s) failed" << (panesWithoutControl != 0 ? ", " : "");
        if (panesWithoutControl != 0) out << panesWithoutControl << " task pane(s) without their control";
        out << "\n";
    }
    if (traceStatus != ERROR_SUCCESS) {
        out << "trace: could not be read around the run (" << Win32ErrorText(traceStatus)
            << "); `" KESTRANE_TOOL_NAME " trace " << HostTag(host) << "` shows it once the registry is free\n";
    } else if (!tracing && written.empty()) {
        out << "trace: diagnostics are off for " << HostTag(host)
            << ", so nothing was recorded; `" KESTRANE_TOOL_NAME " enable " << HostTag(host) << "` turns them on\n";
    } else {
        out << "trace written during the run:\n";
        PrintTrace(written, out, line.verbose ? TraceLines::Every : TraceLines::Folded);
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. HostArgument::One is what lets RunSmoke use the first host alone.
const Command& SmokeCommand() {
    static const Command command = MakeCommand(
        {"smoke", "play an Office start against the DLL and check its ribbon",
         "Loads the COM server as Office does (through its exports only) and makes\n"
         "Office's calls in Office's order: DllGetClassObject, CreateInstance for\n"
         "IDTExtensibility2, OnConnection (startup), CTPFactoryAvailable with a stand-in\n"
         "for Office's task pane factory (when the object takes one), OnAddInsUpdate,\n"
         "OnStartupComplete, IRibbonExtensibility with GetCustomUI, GetIDsOfNames for\n"
         "every callback the ribbon XML names (onAction, getLabel, onLoad, ...),\n"
         "OnBeginShutdown, OnDisconnection, the final Release and DllCanUnloadNow.\n"
         "Each task pane the add-in asks for is shown with its ProgId, title and\n"
         "visibility; its control is created as Office creates it, from the class\n"
         "registered under that ProgId, and must come from this DLL.\n"
         "A failure's root cause comes first, once, with the next step; then each call's\n"
         "result code by name and its time, calls that failed alike in one line; the\n"
         "callbacks the Connect class lacks, which Office would silently ignore; then the\n"
         "trace lines the DLL recorded (when its diagnostics are on). Malformed ribbon XML\n"
         "is reported at its line and column. Exits with 1 when a call failed.",
         "The DLL writes its trace as it always does; the tool itself writes nothing.\n"
         "--json always carries the ribbon XML (\"ribbonXml\") and its callbacks."},
        HostArgument::One,
        {Value("dll", "PATH", "the COM server; default: the one beside this program", &SmokeCommandOptions::dll),
         Value("callback", "NAME", "one more ribbon callback to look up, besides those the\nribbon XML names",
               &SmokeCommandOptions::callback),
         Flag("click",
              "also click a callback: --callback's, else the XML's first\n"
              "onAction; IDispatch::Invoke as a button's onAction, with a\n"
              "stand-in for the ribbon control (Mono's own COM wrappers on\n"
              "Linux refuse it: E_NOTIMPL)",
              &SmokeCommandOptions::click),
         Flag("show-xml", "print the ribbon XML that GetCustomUI returned", &SmokeCommandOptions::showXml),
         Flag("verbose", "every call and every trace line in a line of its own", &SmokeCommandOptions::verbose)},
        &RunSmoke);
    return command;
}

}  // namespace kestrane::diag
