// `clear HOST`: removes the recorded trace.

#include "diagnostics/trace_keys.h"
#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/json.h"
#include "tools/kestrane-diag/registry_access.h"
#include "tools/kestrane-diag/result_names.h"

namespace diag {
namespace {

// Hosts are cleared independently: an error on one is reported and recorded in its result, and the
// loop goes on to the next. A single failure is still enough to make the whole run return
// kExitFailed.
int RunClear(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, 0, "", true, err);
    if (hosts.empty()) return kExitUsage;
    bool failed = false;
    Json results = Json::Array();
    for (const OfficeHost* host : hosts) {
        const WString traceKey = GetNativeTraceSubKey(*host->spec);
        int64_t removed = 0;
        std::string error;
        for (const auto& name : ValueNames(HKEY_CURRENT_USER, traceKey)) {
            LSTATUS status = DeleteValue(HKEY_CURRENT_USER, traceKey, name.c_str());
            // A value that is already gone when its turn comes is neither counted nor treated as
            // an error.
            if (status == ERROR_SUCCESS) {
                ++removed;
            } else if (status != ERROR_FILE_NOT_FOUND) {
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, traceKey) + "\\" + ToUtf8(name) + ": " +
                        Win32ErrorText(status);
                // The first real failure ends this host's deletions, but `removed` keeps what was
                // done. If the third of five values fails, the result carries removedValues 2
                // together with the error.
                break;
            }
        }
        failed |= !error.empty();
        // Errors go to `err` with or without --json. The plain line is dropped under --json, so
        // that `out` holds nothing but the one document written at the end.
        if (!error.empty()) ReportError(command, error, err);
        else if (!line.Has("json")) out << host->tag << ": removed " << removed << " trace value(s)\n";
        results.Add(Json::Object()
                        .Set("host", Json::Text(host->tag))
                        .Set("removedValues", Json::Integer(removed))
                        .Set("error", error.empty() ? Json::Null() : Json::Text(error)));
    }
    if (line.Has("json"))
        out << Json::Object().Set("command", Json::Text("clear")).Set("results", std::move(results)).Dump() << "\n";
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

const Command& ClearCommand() {
    static const Command command{
        "clear",
        "clear HOST|all [--json]",
        "delete the recorded trace (writes)",
        "Deletes every value of the host's trace key HKCU\\Software\\Kestrane\\Support\\\n"
        "OfficeAddins\\<HOST>\\NativeShim: the latest step and RecentTrace. The switch\n"
        "is left as it is.\n",
        {},
        1,
        &RunClear,
    };
    return command;
}

}  // namespace diag
