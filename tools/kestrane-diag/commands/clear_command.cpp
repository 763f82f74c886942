// `clear HOST`: removes the recorded trace.

#include "diagnostics/trace_keys.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {
namespace {

struct ClearOptions : CommonOptions {};

// Deletes the values one by one and leaves the key itself in place. Each host gets its own count
// and error, and the outcome's second field tells ForEachHost whether that host failed.
int RunClear(const Command& command, const ClearOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    return ForEachHost(command, hosts, line, out, [&](const AddinSpec& host) {
        const WString traceKey = GetNativeTraceSubKey(host);
        int64_t removed = 0;
        std::string error;
        for (const auto& name : ValueNames(HKEY_CURRENT_USER, traceKey)) {
            LSTATUS status = DeleteValue(HKEY_CURRENT_USER, traceKey, name.c_str());
            // A value that is already gone by now is neither counted nor an error, since nothing
            // of it is left to remove.
            if (status == ERROR_SUCCESS) {
                ++removed;
            } else if (status != ERROR_FILE_NOT_FOUND) {
                // The first other failure ends this host's loop. Values deleted before it stay
                // deleted and are still counted in removedValues.
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, traceKey) + "\\" + ToUtf8(name) + ": " +
                        Win32ErrorText(status);
                break;
            }
        }
        if (!error.empty()) ReportError(command, error, err);
        else if (!line.json) out << HostTag(host) << ": removed " << removed << " trace value(s)\n";
        return HostOutcome{{{"removedValues", removed}, {"error", EmptyAsNull(error)}}, !error.empty()};
    });
}

}  // namespace

const Command& ClearCommand() {
    // Declared before the command, so that the text c_str() points into is built first and
    // destroyed last.
    static const std::string description =
        Wrapped("Deletes every value of the host's trace key HKCU\\" KESTRANE_TRACE_ROOT
                "\\<HOST>\\NativeShim: the latest step and RecentTrace. The "
                "switch\nis left as it is.");
    static const Command command = MakeCommand({"clear", "delete the recorded trace (writes)", description.c_str(), ""},
                                               HostArgument::OneOrAll, {}, &RunClear);
    return command;
}

}  // namespace kestrane::diag
