// `disable HOST|all`: turns the per-host diagnostics switch off.

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_vocabulary.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {
namespace {

// Adds no option of its own; MakeCommand takes its Options type from the signature of RunDisable,
// as the empty option list below cannot supply it.
struct DisableOptions : CommonOptions {};

int RunDisable(const Command& command, const DisableOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    // HostsArgument has already printed the error and the usage line, so only the exit code is
    // left to give.
    if (hosts.empty()) return kExitUsage;
    return ForEachHost(command, hosts, line, out, [&](const AddinSpec& host) {
        const WString key = GetDiagnosticsConfigSubKey(host);
        const LSTATUS status = DeleteValue(HKEY_CURRENT_USER, key, trace_value::kEnabled);
        // ERROR_FILE_NOT_FOUND means there was nothing to delete, which is the state asked for. A
        // second `disable` in a row therefore reports "already off" and still exits with kExitOk.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            const std::string error =
                "could not delete " + DisplayPath(HKEY_CURRENT_USER, key) + "\\Enabled: " + Win32ErrorText(status);
            // Goes to `err` even with --json; the same text is also put in the host's entry, so a
            // reader of the JSON alone sees the reason.
            ReportError(command, error, err);
            return HostOutcome{{{"outcome", "failed"}, {"error", error}}, true};
        }
        const char* outcome = status == ERROR_SUCCESS ? "disabled" : "already off";
        if (!line.json) out << HostTag(host) << ": diagnostics " << outcome << "\n";
        return HostOutcome{{{"outcome", outcome}, {"error", nullptr}}, false};
    });
}

}  // namespace

const Command& DisableCommand() {
    // Static because Commands() in diag.cpp keeps the address of this object.
    static const Command command =
        MakeCommand({"disable", "turn diagnostics off (writes)",
                     "Deletes the Enabled value under the host's RegistryDiagnostics key. The trace\n"
                     "already recorded stays; `clear` removes it.",
                     ""},
                    HostArgument::OneOrAll, {}, &RunDisable);
    return command;
}

}  // namespace kestrane::diag
