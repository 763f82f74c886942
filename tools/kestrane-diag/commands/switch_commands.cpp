// `enable` and `disable`: the per-host diagnostics switch.

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_vocabulary.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/office/registry_access.h"
#include "tools/kestrane-diag/cli/result_names.h"

namespace diag {
namespace {

// Turns the diagnostics of one or more hosts on or off through a registry value of the current
// user. Enable and Disable each change one host and describe the outcome in this type; RunSwitch
// applies the one it is given to each chosen host and reports. A non-empty `error` is what marks a
// failure, while `outcome` is only text for the user. The host pointer is borrowed from the host
// list.
struct SwitchChange {
    const AddinSpec* host;
    std::string outcome;  // "enabled", "disabled", "already off", "failed"
    std::string error;
};

SwitchChange Enable(const AddinSpec& host) {
    // HKEY_CURRENT_USER makes the switch personal: it takes effect for the account that runs the
    // tool, which must be the one that runs Office.
    LSTATUS status = SetValue(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(host), trace_value::kEnabled, REG_DWORD,
                              DwordBytes(1));
    if (status == ERROR_SUCCESS) return {&host, "enabled", ""};
    return {&host, "failed",
            "could not write " + DisplayPath(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(host)) +
                "\\Enabled: " + Win32ErrorText(status)};
}

SwitchChange Disable(const AddinSpec& host) {
    // Off means that the value is absent, so it is deleted rather than set to 0.
    LSTATUS status = DeleteValue(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(host), trace_value::kEnabled);
    if (status == ERROR_SUCCESS) return {&host, "disabled", ""};
    // A missing value is already the wanted state and no error: running `disable` twice gives
    // "disabled", then "already off", and both succeed.
    if (status == ERROR_FILE_NOT_FOUND) return {&host, "already off", ""};
    return {&host, "failed",
            "could not delete " + DisplayPath(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(host)) +
                "\\Enabled: " + Win32ErrorText(status)};
}

int RunSwitch(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err,
              SwitchChange (*change)(const AddinSpec&)) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    bool failed = false;
    Json results = Json::array();
    // One host's failure does not stop the rest. With two hosts of which the first fails, the
    // second is still switched, both appear in the results, and the command returns kExitFailed.
    for (const AddinSpec* host : hosts) {
        SwitchChange result = change(*host);
        failed |= !result.error.empty();
        // Errors go to `err` in JSON mode too, so that `out` carries nothing but the document.
        if (!result.error.empty()) ReportError(command, result.error, err);
        else if (!line.Has("json")) out << HostTag(*host) << ": diagnostics " << result.outcome << "\n";
        results.push_back({{"host", HostTag(*host)},
                           {"outcome", result.outcome},
                           {"error", result.error.empty() ? Json() : Json(result.error)}});
    }
    // Written once after the loop, so the output is a single JSON document however many hosts
    // there are.
    if (line.Has("json")) out << DumpJson({{"command", command.name}, {"results", std::move(results)}}) << "\n";
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

const Command& EnableCommand() {
    static const Command command{
        "enable",
        "turn diagnostics on (writes)",
        "Writes Enabled = REG_DWORD 1 under HKCU\\Software\\Kestrane\\Support\\OfficeAddins\\\n"
        "<HOST>\\RegistryDiagnostics. The add-in then records every loading step, from\n"
        "the next step on; no restart of Office is needed.",
        "",
        HostArgument::OneOrAll,
        {},
        [](const Command& c, const CommandLine& l, std::ostream& o, std::ostream& e) {
            // The lambda captures nothing; it only adds the function to apply, so both commands
            // share the loop and the reporting in RunSwitch.
            return RunSwitch(c, l, o, e, &Enable);
        },
    };
    return command;
}

const Command& DisableCommand() {
    static const Command command{
        "disable",
        "turn diagnostics off (writes)",
        "Deletes the Enabled value under the host's RegistryDiagnostics key. The trace\n"
        "already recorded stays; `clear` removes it.",
        "",
        HostArgument::OneOrAll,
        {},
        [](const Command& c, const CommandLine& l, std::ostream& o, std::ostream& e) {
            return RunSwitch(c, l, o, e, &Disable);
        },
    };
    return command;
}

}  // namespace diag
