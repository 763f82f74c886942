// `smoke HOST [--dll PATH] [--callback NAME] [--click] [--show-xml] [--verbose]`:
// plays an Office start against the DLL, checks the ribbon XML and its
// callbacks, says the root cause of a failure once, and shows each call's
// result and time, then the trace it wrote.

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_keys.h"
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

struct SmokeCommandOptions : CommonOptions {
    std::optional<std::string> dll;
    std::optional<std::string> callback;
    bool click = false;
    bool showXml = false;
    bool verbose = false;
};

// The first ERROR the DLL traced during the run, and the next step it
// suggested, which only the snapshot keeps: it is taken when the snapshot
// still holds that step, as when every retried call failed the same way.
std::optional<TracedFailure> FirstTracedFailure(const AddinSpec& host, const std::vector<TraceLine>& written) {
    for (const auto& line : written) {
        if (line.status != ToUtf8(StatusText(TraceStatus::Error))) continue;
        TracedFailure failure{line.stage, line.detail, line.hr, ""};
        const WString key = GetNativeTraceSubKey(host);
        const auto stage = QueryText(HKEY_CURRENT_USER, key, trace_value::kLastStage);
        const auto code = QueryText(HKEY_CURRENT_USER, key, trace_value::kLastHResult);
        const auto next = QueryText(HKEY_CURRENT_USER, key, trace_value::kSuggestedNextStep);
        if (stage && code && next && ToUtf8(*stage) == line.stage && ParseResultCode(*code) == line.hr)
            failure.nextStep = ToUtf8(*next, LoneSurrogate::Replace);
        return failure;
    }
    return std::nullopt;
}

int RunSmoke(const Command& command, const SmokeCommandOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    const AddinSpec& host = *hosts.front();
    SmokeOptions options{&host, line.dll ? AbsolutePath(*line.dll) : DefaultModulePath(),
                         FromUtf8(line.callback.value_or("")), line.click};
    if (!FileExists(options.modulePath)) {
        ReportError(command,
                    "the COM server " + Shown(options.modulePath) + " does not exist" +
                        (line.dll ? "" : " (name it with --dll PATH)"),
                    err);
        return kExitFailed;
    }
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
    size_t failures = 0;
    for (const auto& step : result.steps) failures += step.failed ? 1 : 0;
    const bool tracing = IsRegistryDiagnosticsEnabled(host);

    SmokeContext context{HostTag(host),
                         ToUtf8(options.modulePath, LoneSurrogate::Replace),
                         0,
                         "",
                         ProcessBits(),
                         tracing,
                         FirstTracedFailure(host, written)};
    if (image && image->format == "PE") {
        context.moduleBits = image->bits;
        context.moduleMachine = image->machine;
    }
    const std::optional<RootCause> cause = FindRootCause(result, context);

    if (line.json) {
        return ForEachHost(command, hosts, line, out, [&](const AddinSpec&) {
            Json fields{{"dll", ToUtf8(options.modulePath)}};
            AddSmokeJson(result, cause, fields);
            fields["failed"] = failures != 0;
            fields["diagnosticsOn"] = tracing;
            fields["trace"] = traceStatus == ERROR_SUCCESS ? TraceJson(written) : Json();
            fields["traceError"] = traceStatus == ERROR_SUCCESS ? Json() : Json(Win32ErrorText(traceStatus));
            return HostOutcome{std::move(fields), failures != 0};
        });
    }
    out << "smoke " << HostTag(host) << ": an Office start against " << Shown(options.modulePath) << "\n";
    PrintSmokeResult(result, cause, {line.verbose, line.showXml}, out);
    if (failures == 0) out << "result: every call succeeded\n";
    else out << "result: " << failures << " call(s) failed\n";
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
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace

const Command& SmokeCommand() {
    static const Command command = MakeCommand(
        {"smoke", "play an Office start against the DLL and check its ribbon",
         "Loads the COM server as Office does (through its exports only) and makes\n"
         "Office's calls in Office's order: DllGetClassObject, CreateInstance for\n"
         "IDTExtensibility2, OnConnection (startup), OnAddInsUpdate, OnStartupComplete,\n"
         "IRibbonExtensibility with GetCustomUI, GetIDsOfNames for every callback the\n"
         "ribbon XML names (onAction, getLabel, onLoad, ...), OnBeginShutdown,\n"
         "OnDisconnection, the final Release and DllCanUnloadNow.\n"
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
