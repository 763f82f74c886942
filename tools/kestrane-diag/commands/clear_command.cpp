// `clear HOST`: removes the recorded trace.

#include "diagnostics/trace_keys.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/office/registry_access.h"
#include "tools/kestrane-diag/cli/result_names.h"

namespace diag {
namespace {

int RunClear(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    bool failed = false;
    Json results = Json::array();
    for (const AddinSpec* host : hosts) {
        const WString traceKey = GetNativeTraceSubKey(*host);
        int64_t removed = 0;
        std::string error;
        for (const auto& name : ValueNames(HKEY_CURRENT_USER, traceKey)) {
            LSTATUS status = DeleteValue(HKEY_CURRENT_USER, traceKey, name.c_str());
            if (status == ERROR_SUCCESS) {
                ++removed;
            } else if (status != ERROR_FILE_NOT_FOUND) {
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, traceKey) + "\\" + ToUtf8(name) + ": " +
                        Win32ErrorText(status);
                break;
            }
        }
        failed |= !error.empty();
        if (!error.empty()) ReportError(command, error, err);
        else if (!line.Has("json")) out << HostTag(*host) << ": removed " << removed << " trace value(s)\n";
        results.push_back({{"host", HostTag(*host)}, {"removedValues", removed}, {"error", error.empty() ? Json() : Json(error)}});
    }
    if (line.Has("json")) out << DumpJson({{"command", "clear"}, {"results", std::move(results)}}) << "\n";
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

const Command& ClearCommand() {
    static const Command command{
        "clear",
        "delete the recorded trace (writes)",
        "Deletes every value of the host's trace key HKCU\\Software\\Kestrane\\Support\\\n"
        "OfficeAddins\\<HOST>\\NativeShim: the latest step and RecentTrace. The switch\n"
        "is left as it is.",
        "",
        HostArgument::OneOrAll,
        {},
        &RunClear,
    };
    return command;
}

}  // namespace diag
