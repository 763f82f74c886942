// `unregister [HOST|all]`: removes what `register` wrote, and nothing else.

#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/json.h"
#include "tools/kestrane-diag/registration_plan.h"
#include "tools/kestrane-diag/result_names.h"

namespace diag {
namespace {

// Works through the hosts one at a time, first the planned values and then their keys, because a
// key that still holds a value would not be deleted. A failed deletion does not stop the loop: the
// remaining values, keys and hosts are still tried.
int RunUnregister(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, 0, "all", true, err);
    if (hosts.empty()) return kExitUsage;
    const bool json = line.Has("json");
    Json results = Json::Array();
    bool failed = false;
    for (const OfficeHost* host : hosts) {
        int64_t removedValues = 0;
        Json removedKeys = Json::Array();
        // Keeps the first failure for this host; the error.empty() tests below stop later ones
        // from replacing it.
        std::string error;
        for (const auto& planned : RegistrationValues(*host, WString())) {
            LSTATUS status = DeleteValue(HKEY_CURRENT_USER, planned.keyPath, planned.name.c_str());
            // A value that is already absent is neither counted nor an error, so with three
            // planned values and one of them missing the count is 2.
            if (status == ERROR_SUCCESS) ++removedValues;
            else if (status != ERROR_FILE_NOT_FOUND && error.empty())
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, planned.keyPath) + " " +
                        (planned.name.empty() ? std::string("@") : ToUtf8(planned.name)) + ": " + Win32ErrorText(status);
        }
        // Keys go only once empty: whatever else they hold stays, with them.
        for (const auto& keyPath : RegistrationKeysDeepestFirst(*host)) {
            // Tells a key that was removed from one that was left in place without an error; only
            // the former is listed.
            bool deleted = false;
            LSTATUS status = DeleteKeyIfEmpty(HKEY_CURRENT_USER, keyPath, deleted);
            if (deleted) removedKeys.Add(Json::Text("HKCU\\" + ToUtf8(keyPath)));
            else if (status != ERROR_SUCCESS && error.empty())
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, keyPath) + ": " + Win32ErrorText(status);
        }
        // One failing host is enough for kExitFailed, and a later host without errors cannot clear
        // it.
        failed |= !error.empty();
        if (!error.empty()) ReportError(command, error, err);
        Json result = Json::Object()
                          .Set("host", Json::Text(host->tag))
                          .Set("removedValues", Json::Integer(removedValues))
                          .Set("removedKeys", std::move(removedKeys))
                          .Set("error", error.empty() ? Json::Null() : Json::Text(error));
        // Shown even after an error, with the number of values that did go.
        if (!json) out << host->tag << ": removed " << removedValues << " registration value(s)\n";
        results.Add(std::move(result));
    }
    // Written once after the loop, so the hosts share one JSON document.
    if (json) out << Json::Object().Set("command", Json::Text("unregister")).Set("hosts", std::move(results)).Dump() << "\n";
    return failed ? kExitFailed : kExitOk;
}

}  // namespace

const Command& UnregisterCommand() {
    static const Command command{
        "unregister",
        "unregister [HOST|all] [--json]",
        "remove the per-user registration (writes)",
        "Deletes the values `register` writes for HOST (default: all hosts), then each\n"
        "of their keys that is left empty. Keys that hold anything else stay.\n",
        {},
        1,
        &RunUnregister,
    };
    return command;
}

}  // namespace diag
