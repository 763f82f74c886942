// `unregister [HOST|all] [--machine [--dll PATH]]`: removes what `register`
// wrote, and nothing else.

#include "platform/file_system.h"
#include "registration/registration_plan.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registration_writer.h"

namespace kestrane::diag {
namespace {

// The options of this command beyond the common ones. dll has a meaning only together with
// machine, and RunUnregister enforces that, not the parser.
struct UnregisterOptions : CommonOptions {
    bool machine = false;
    std::optional<std::string> dll;
};

// All argument checks come before the first deletion, so a usage error leaves the registry as it
// was. After that each host is handled on its own, values first and then keys.
int RunUnregister(const Command& command, const UnregisterOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    // A per-user registration takes no view from a DLL, so --dll alone would be silently ignored;
    // it is refused instead.
    if (line.dll && !line.machine) return UsageError(command, "--dll chooses the view of --machine; give both", err);
    // The DLL's bitness picks the registry view. A path that leads nowhere could only lead to a
    // guess, and with it perhaps to cleaning the wrong view.
    if (line.dll && !FileExists(AbsolutePath(*line.dll))) {
        ReportError(command, Shown(*line.dll) + " does not exist; name the DLL that was registered", err);
        return kExitFailed;
    }
    // Set by MachineTargetFor when there is no DLL to read the bitness from. It stays false for a
    // per-user target, where no such call is made.
    bool bitsGuessed = false;
    const RegistrationTarget target =
        line.machine ? MachineTargetFor(line.dll ? AbsolutePath(*line.dll) : DefaultModulePath(), bitsGuessed)
                     : PerUserTarget();
    // One view serves every host, for the values as well as the keys. Mixing views would delete
    // values in one half of the registry and look for empty keys in the other.
    const RegistryView view = ViewOf(target);
    const int code = ForEachHost(
        command, hosts, line, out,
        [&](const AddinSpec& host) {
            int64_t removedValues = 0;
            Json removedKeys = Json::array();
            std::string error;
            // The module path is left empty because only the key path and name of each planned
            // value are used. A value is therefore deleted whatever data it holds, even if it
            // points to a DLL elsewhere.
            for (const auto& planned : RegistrationValues(host, WString())) {
                // The first error is kept for the report, and the loop still tries the remaining
                // values. A value without a name is the key's default value and is shown as "@".
                LSTATUS status = DeleteValue(target.root, planned.keyPath, planned.name.c_str(), view);
                // Only values really deleted are counted. A missing one is no error, so a second
                // run reports 0 removed and still succeeds.
                if (status == ERROR_SUCCESS) ++removedValues;
                else if (status != ERROR_FILE_NOT_FOUND && error.empty())
                    error = "could not delete " + DisplayPath(target.root, planned.keyPath) + " " +
                            (planned.name.empty() ? std::string("@") : ToUtf8(planned.name)) + ": " +
                            Win32ErrorText(status);
            }
            // Keys go only once empty: whatever else they hold stays, with them.
            for (const auto& keyPath : RegistrationKeysDeepestFirst(host)) {
                bool deleted = false;
                // Deepest first matters: a parent can become empty only once its subkeys are gone.
                // A call may succeed without deleting, when the key still holds something, so the
                // list relies on `deleted` and not on the status.
                LSTATUS status = DeleteKeyIfEmpty(target.root, keyPath, deleted, view);
                if (deleted) removedKeys.push_back(std::string(RootAbbreviation(target)) + "\\" + ToUtf8(keyPath));
                else if (status != ERROR_SUCCESS && error.empty())
                    error = "could not delete " + DisplayPath(target.root, keyPath) + ": " + Win32ErrorText(status);
            }
            // The hint depends on the wording of Win32ErrorText: if "(access denied)" changes
            // there, it disappears without any other sign. It is limited to --machine, as the
            // per-user keys need no administrator.
            if (!error.empty() && line.machine && error.find("(access denied)") != std::string::npos)
                error +=
                    "; removing the registration for every user needs administrator rights: run it again from "
                    "a Command Prompt started with \"Run as administrator\"";
            if (!error.empty()) ReportError(command, error, err);
            // The count is printed after an error too, since part of the values may have been
            // removed by then.
            if (!line.json) {
                out << HostTag(host) << ": removed " << removedValues << " registration value(s)";
                if (line.machine) out << " " << ScopeWords(target);
                out << "\n";
            }
            // The last field marks the host as failed. removedKeys can be moved from here because
            // nothing reads it afterwards.
            return HostOutcome{{{"removedValues", removedValues},
                                {"removedKeys", std::move(removedKeys)},
                                {"error", EmptyAsNull(error)}},
                               !error.empty()};
        },
        {{"scope", line.machine ? "machine" : "user"},
         {"root", RootAbbreviation(target)},
         {"view", line.machine ? Json(ViewName(view)) : Json()}});
    // Printed once, after all hosts, because the view is shared by them. With --json the note is
    // left out to keep the output a single document; the "view" field still names the view used.
    if (line.machine && bitsGuessed && !line.json)
        out << "note: no DLL to read the bitness from, so this tool's view (" << ViewName(view)
            << ") was cleaned; name the registered DLL with --dll for the other.\n";
    return code;
}

}  // namespace

const Command& UnregisterCommand() {
    // With HostArgument::OneOrAllByDefault, leaving HOST out means all hosts, so a bare
    // `unregister` cleans the per-user registration of each one.
    static const Command command =
        MakeCommand({"unregister", "remove the per-user or, with --machine, the per-machine registration (writes)",
                     "Deletes the values `register` writes for HOST (default: all hosts), then each\n"
                     "of their keys that is left empty. Keys that hold anything else stay.",
                     ""},
                    HostArgument::OneOrAllByDefault,
                    {Flag("machine",
                          "remove the registration for every user, below HKEY_LOCAL_MACHINE\n"
                          "(needs administrator rights), in the view of the DLL's bitness",
                          &UnregisterOptions::machine),
                     Value("dll", "PATH",
                           "with --machine: the registered DLL, whose bitness chooses the\n"
                           "view; default: the one beside this program, else this program's",
                           &UnregisterOptions::dll)},
                    &RunUnregister);
    return command;
}

}  // namespace kestrane::diag
