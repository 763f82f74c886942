// `enable` and `disable`: the per-host diagnostics switch.

#include "diagnostics/trace_keys.h"
#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/json.h"
#include "tools/kestrane-diag/registry_access.h"
#include "tools/kestrane-diag/result_names.h"

namespace diag {
namespace {

// The result of one change for one host. RunSwitch takes an empty error as success, so a failure
// has to fill it; outcome is only reported.
struct SwitchChange {
    const OfficeHost* host;
    std::string outcome;  // "enabled", "disabled", "already off", "failed"
    std::string error;
};

// Writes the switch for the current user. A failure is returned with the key path and the Win32
// text instead of being printed, because RunSwitch decides how to report it.
SwitchChange Enable(const OfficeHost& host) {
    LSTATUS status = SetValue(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(*host.spec), WIDE("Enabled"), REG_DWORD,
                              DwordBytes(1));
    if (status == ERROR_SUCCESS) return {&host, "enabled", ""};
    return {&host, "failed",
            "could not write " + DisplayPath(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(*host.spec)) +
                "\\Enabled: " + Win32ErrorText(status)};
}

// Turns the switch off by deleting the value, since the status report reads a missing one as off.
// ERROR_FILE_NOT_FOUND therefore means the goal was already reached: it carries no error, and a
// second `disable` still exits with kExitOk.
SwitchChange Disable(const OfficeHost& host) {
    LSTATUS status = DeleteValue(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(*host.spec), WIDE("Enabled"));
    if (status == ERROR_SUCCESS) return {&host, "disabled", ""};
    if (status == ERROR_FILE_NOT_FOUND) return {&host, "already off", ""};
    return {&host, "failed",
            "could not delete " + DisplayPath(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(*host.spec)) +
                "\\Enabled: " + Win32ErrorText(status)};
}

// Shared body of both commands; `change` is what differs. Each host is tried even after an earlier
// one failed, so a run over several hosts can change some of them and still end with kExitFailed.
int RunSwitch(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err,
              SwitchChange (*change)(const OfficeHost&)) {
    auto hosts = HostsArgument(command, line, 0, "", true, err);
    if (hosts.empty()) return kExitUsage;
    bool failed = false;
    Json results = Json::Array();
    for (const OfficeHost* host : hosts) {
        SwitchChange result = change(*host);
        failed |= !result.error.empty();
        // Errors go to err in both output forms, while the plain success lines are left out with
        // --json so that they do not mix with the JSON document.
        if (!result.error.empty()) ReportError(command, result.error, err);
        else if (!line.Has("json")) out << host->tag << ": diagnostics " << result.outcome << "\n";
        results.Add(Json::Object()
                        .Set("host", Json::Text(host->tag))
                        .Set("outcome", Json::Text(result.outcome))
                        .Set("error", result.error.empty() ? Json::Null() : Json::Text(result.error)));
    }
    if (line.Has("json"))
        out << Json::Object().Set("command", Json::Text(command.name)).Set("results", std::move(results)).Dump()
            << "\n";
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

const Command& EnableCommand() {
    static const Command command{
        "enable",
        "enable HOST|all [--json]",
        "turn diagnostics on (writes)",
        "Writes Enabled = REG_DWORD 1 under HKCU\\Software\\Kestrane\\Support\\OfficeAddins\\\n"
        "<HOST>\\RegistryDiagnostics. The add-in then records every loading step, from\n"
        "the next step on; no restart of Office is needed.\n",
        {},
        1,
        [](const Command& c, const CommandLine& l, std::ostream& o, std::ostream& e) {
            // Adapts RunSwitch, which takes the change function as a fifth argument, to the
            // four-argument handler of Command.
            return RunSwitch(c, l, o, e, &Enable);
        },
    };
    return command;
}

const Command& DisableCommand() {
    static const Command command{
        "disable",
        "disable HOST|all [--json]",
        "turn diagnostics off (writes)",
        "Deletes the Enabled value under the host's RegistryDiagnostics key. The trace\n"
        "already recorded stays; `clear` removes it.\n",
        {},
        1,
        [](const Command& c, const CommandLine& l, std::ostream& o, std::ostream& e) {
            return RunSwitch(c, l, o, e, &Disable);
        },
    };
    return command;
}

}  // namespace diag
