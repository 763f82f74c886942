// `smoke HOST [--dll PATH] [--callback NAME] [--click]`: plays an Office start against
// the DLL and shows each call's result and time, then the trace it wrote.

#include <cmath>
#include <cstdio>

#include "diagnostics/diagnostics_switch.h"
#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

std::string ResultColumn(const SmokeStep& step) {
    if (step.skipped) return "skipped";
    if (!step.hr) return step.failed ? "FAILED" : "ok";
    const char* name = HResultName(*step.hr);
    return HexCode(static_cast<uint32_t>(*step.hr)) + (name ? std::string(" ") + name : "");
}

void PrintSteps(const std::vector<SmokeStep>& steps, std::ostream& out) {
    for (const auto& step : steps) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-38s %-32s %9.3f ms", step.call.c_str(), ResultColumn(step).c_str(),
                      step.milliseconds);
        out << line << (step.failed ? "  FAILED" : "") << (step.note.empty() ? "" : "  " + step.note) << "\n";
    }
}

// To the microsecond, as the text prints it; a time that is no number is null.
Json Milliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return nullptr;
    return std::round(milliseconds * 1000.0) / 1000.0;
}

Json StepsJson(const std::vector<SmokeStep>& steps) {
    Json list = Json::array();
    for (const auto& step : steps) {
        list.push_back({{"call", step.call},
                        {"hresult", step.hr ? Json(HexCode(static_cast<uint32_t>(*step.hr))) : Json()},
                        {"hresultName", OrNull(step.hr ? HResultName(*step.hr) : nullptr)},
                        {"milliseconds", Milliseconds(step.milliseconds)},
                        {"note", step.note},
                        {"failed", step.failed},
                        {"skipped", step.skipped}});
    }
    return list;
}

struct SmokeCommandOptions : CommonOptions {
    std::optional<std::string> dll;
    std::optional<std::string> callback;
    bool click = false;
};

int RunSmoke(const Command& command, const SmokeCommandOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    const AddinSpec& host = *hosts.front();
    SmokeOptions options{&host, line.dll ? AbsolutePath(*line.dll) : DefaultModulePath(),
                         FromUtf8(line.callback.value_or("OnKestraneButton")), line.click};
    if (!FileExists(options.modulePath)) {
        ReportError(command,
                    "the COM server " + Shown(options.modulePath) + " does not exist" +
                        (line.dll ? "" : " (name it with --dll PATH)"),
                    err);
        return kExitFailed;
    }

    const RecentTrace traceBefore = ReadRecentTrace(host);
    const std::vector<SmokeStep> steps = PlayOfficeStart(options);
    const RecentTrace traceAfter = ReadRecentTrace(host);
    // Without both reads, which lines the run wrote is not known: none is
    // shown rather than the whole history as new.
    const LSTATUS traceStatus = traceBefore.Read() ? traceAfter.status : traceBefore.status;
    std::vector<TraceLine> written;
    if (traceStatus == ERROR_SUCCESS)
        for (const auto& text : NewTraceLines(traceBefore.lines, traceAfter.lines))
            written.push_back(ParseTraceLine(text));
    size_t failures = 0;
    for (const auto& step : steps) failures += step.failed ? 1 : 0;
    const bool tracing = IsRegistryDiagnosticsEnabled(host);

    if (line.json) {
        return ForEachHost(command, hosts, line, out, [&](const AddinSpec&) {
            return HostOutcome{
                {{"dll", ToUtf8(options.modulePath)},
                 {"calls", StepsJson(steps)},
                 {"failed", failures != 0},
                 {"diagnosticsOn", tracing},
                 {"trace", traceStatus == ERROR_SUCCESS ? TraceJson(written) : Json()},
                 {"traceError", traceStatus == ERROR_SUCCESS ? Json() : Json(Win32ErrorText(traceStatus))}},
                failures != 0};
        });
    }
    out << "smoke " << HostTag(host) << ": an Office start against " << Shown(options.modulePath) << "\n";
    PrintSteps(steps, out);
    if (failures == 0) out << "result: every call succeeded\n";
    else out << "result: " << failures << " call(s) failed\n";
    if (traceStatus != ERROR_SUCCESS) {
        out << "trace: could not be read around the run (" << Win32ErrorText(traceStatus) << "); `kestrane-diag trace "
            << HostTag(host) << "` shows it once the registry is free\n";
    } else if (!tracing && written.empty()) {
        out << "trace: diagnostics are off for " << HostTag(host) << ", so nothing was recorded; `kestrane-diag enable "
            << HostTag(host) << "` turns them on\n";
    } else {
        out << "trace written during the run:\n";
        PrintTrace(written, out);
    }
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace

const Command& SmokeCommand() {
    static const Command command = MakeCommand(
        {"smoke", "play an Office start against the DLL",
         "Loads the COM server as Office does (through its exports only) and makes\n"
         "Office's calls in Office's order: DllGetClassObject, CreateInstance for\n"
         "IDTExtensibility2, OnConnection (startup), OnAddInsUpdate, OnStartupComplete,\n"
         "IRibbonExtensibility with GetCustomUI, GetIDsOfNames for a ribbon callback,\n"
         "OnBeginShutdown, OnDisconnection, the final Release and DllCanUnloadNow.\n"
         "Prints each call's result code by name and its time, then the trace lines the\n"
         "DLL recorded (when its diagnostics are on). Exits with 1 when a call failed.",
         "The DLL writes its trace as it always does; the tool itself writes nothing."},
        HostArgument::One,
        {Value("dll", "PATH", "the COM server; default: the one beside this program", &SmokeCommandOptions::dll),
         Value("callback", "NAME", "the ribbon callback to look up; default: OnKestraneButton\n(the sample's)",
               &SmokeCommandOptions::callback),
         Flag("click",
              "also click it: IDispatch::Invoke as a button's onAction, with\n"
              "a stand-in for the ribbon control (Mono's own COM wrappers on\n"
              "Linux refuse it: E_NOTIMPL)",
              &SmokeCommandOptions::click)},
        &RunSmoke);
    return command;
}

}  // namespace kestrane::diag
