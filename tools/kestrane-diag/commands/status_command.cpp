// `status [HOST]`: the switch, the latest step and a verdict, the causes
// outside the trace that keep Office from loading the add-in, the class
// registration and the files it names, and Office's own view of the add-in.

#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/status/status_output.h"

namespace diag {
namespace {

int RunStatus(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    StatusOptions options;
    if (auto minimum = line.Value("min-dotnet")) {
        auto release = DotNetMinimumRelease(*minimum);
        if (!release)
            return UsageError(command, "--min-dotnet " + *minimum + " is not a version known here (" +
                                           KnownDotNetVersions() + ")",
                              err);
        options.minimumDotNet = *minimum;
        options.minimumRelease = *release;
    }
    const MachineFacts machine = GatherMachineFacts();
    std::vector<HostStatus> statuses;
    for (const AddinSpec* host : hosts) statuses.push_back(GatherHostStatus(*host, machine, options));
    if (line.Has("json")) {
        Json list = Json::array();
        for (const auto& s : statuses) list.push_back(HostJson(s));
        out << DumpJson({{"machine", MachineJson(machine, options)}, {"hosts", std::move(list)}}) << "\n";
        return kExitOk;
    }
    PrintMachine(machine, options, out);
    for (const auto& status : statuses) {
        out << "\n";
        PrintHost(status, out);
    }
    return kExitOk;
}

}  // namespace

const Command& StatusCommand() {
    static const Command command{
        "status",
        "where loading stopped, why Office refuses the add-in, and the remedy",
        "Shows, for HOST or for every host: a verdict in one sentence with its remedy,\n"
        "and every cause found outside the trace that keeps Office from loading or\n"
        "running the add-in: DisabledItems and CrashingAddinList entries, LoadBehavior\n"
        "2 or 8, a per-user key that hides the machine-wide one, a stale copy in\n"
        "Click-to-Run's virtual registry, policies (requireaddinsig,\n"
        "notbpromptunsignedaddin, AddinList, restricttolist) against the DLL's\n"
        "signature, Office's bitness against the DLL registered in Office's registry\n"
        "view, the .NET Framework release, and files that carry the Mark of the Web.\n"
        "Then the diagnostics switch, the latest traced step with its result code by\n"
        "name, the class registration (HKCU, else HKLM Software\\Classes) with each\n"
        "DLL's version and signer, and the machine: OS, elevation, .NET release and\n"
        "the assembly binding log. Reads only; writes nothing.",
        "",
        HostArgument::OneOrAllByDefault,
        {{"min-dotnet", "VERSION", "the .NET Framework the add-in needs; default: 4.8.1"}},
        &RunStatus,
    };
    return command;
}

}  // namespace diag
