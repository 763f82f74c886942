// `enable HOST|all`: turns the per-host diagnostics switch on.

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_vocabulary.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {
namespace {

// Empty, but it is the type from which MakeCommand deduces its options struct, through RunEnable's
// signature.
struct EnableOptions : CommonOptions {};

int RunEnable(const Command& command, const EnableOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    return ForEachHost(command, hosts, line, out, [&](const AddinSpec& host) {
        const WString key = GetDiagnosticsConfigSubKey(host);
        // The value is written without looking at what was there, so a host that is already on
        // reports "enabled" again, unlike `disable`, which tells the two cases apart.
        const LSTATUS status = SetValue(HKEY_CURRENT_USER, key, trace_value::kEnabled, REG_DWORD, DwordBytes(1));
        if (status != ERROR_SUCCESS) {
            const std::string error =
                "could not write " + DisplayPath(HKEY_CURRENT_USER, key) + "\\Enabled: " + Win32ErrorText(status);
            // Reported at once, before the next host is tried; the failed flag in the outcome then
            // turns the exit code into kExitFailed.
            ReportError(command, error, err);
            return HostOutcome{{{"outcome", "failed"}, {"error", error}}, true};
        }
        if (!line.json) out << HostTag(host) << ": diagnostics enabled\n";
        return HostOutcome{{{"outcome", "enabled"}, {"error", nullptr}}, false};
    });
}

}  // namespace

const Command& EnableCommand() {
    // CommandText holds plain pointers, so the built text has to live as long as the command that
    // points into it. It is static for that reason, and declared first so that it exists when the
    // command is made.
    static const std::string description =
        Wrapped("Writes Enabled = REG_DWORD 1 under HKCU\\" KESTRANE_TRACE_ROOT
                "\\<HOST>\\RegistryDiagnostics. The add-in then records every loading step, from\nthe next step on; "
                "no restart of Office is needed.");
    // HOST is required here, as for `disable`: switching every host takes an explicit "all".
    static const Command command = MakeCommand({"enable", "turn diagnostics on (writes)", description.c_str(), ""},
                                               HostArgument::OneOrAll, {}, &RunEnable);
    return command;
}

}  // namespace kestrane::diag
