// `unregister [HOST|all]`: removes what `register` wrote, and nothing else.

#include "registration/registration_plan.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {
namespace {

struct UnregisterOptions : CommonOptions {};

int RunUnregister(const Command& command, const UnregisterOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    return ForEachHost(command, hosts, line, out, [&](const AddinSpec& host) {
        int64_t removedValues = 0;
        Json removedKeys = Json::array();
        std::string error;
        for (const auto& planned : RegistrationValues(host, WString())) {
            LSTATUS status = DeleteValue(HKEY_CURRENT_USER, planned.keyPath, planned.name.c_str());
            if (status == ERROR_SUCCESS) ++removedValues;
            else if (status != ERROR_FILE_NOT_FOUND && error.empty())
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, planned.keyPath) + " " +
                        (planned.name.empty() ? std::string("@") : ToUtf8(planned.name)) + ": " +
                        Win32ErrorText(status);
        }
        // Keys go only once empty: whatever else they hold stays, with them.
        for (const auto& keyPath : RegistrationKeysDeepestFirst(host)) {
            bool deleted = false;
            LSTATUS status = DeleteKeyIfEmpty(HKEY_CURRENT_USER, keyPath, deleted);
            if (deleted) removedKeys.push_back("HKCU\\" + ToUtf8(keyPath));
            else if (status != ERROR_SUCCESS && error.empty())
                error = "could not delete " + DisplayPath(HKEY_CURRENT_USER, keyPath) + ": " + Win32ErrorText(status);
        }
        if (!error.empty()) ReportError(command, error, err);
        if (!line.json) out << HostTag(host) << ": removed " << removedValues << " registration value(s)\n";
        return HostOutcome{
            {{"removedValues", removedValues}, {"removedKeys", std::move(removedKeys)}, {"error", EmptyAsNull(error)}},
            !error.empty()};
    });
}

}  // namespace

const Command& UnregisterCommand() {
    static const Command command =
        MakeCommand({"unregister", "remove the per-user registration (writes)",
                     "Deletes the values `register` writes for HOST (default: all hosts), then each\n"
                     "of their keys that is left empty. Keys that hold anything else stay.",
                     ""},
                    HostArgument::OneOrAllByDefault, {}, &RunUnregister);
    return command;
}

}  // namespace kestrane::diag
