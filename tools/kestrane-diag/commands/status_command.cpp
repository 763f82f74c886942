// `status [HOST]`: the switch, the latest step and a verdict, the causes
// outside the trace that keep Office from loading the add-in, the class
// registration and the files it names, and Office's own view of the add-in.

#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/status/status_json.h"
#include "tools/kestrane-diag/status/status_text.h"

namespace kestrane::diag {
namespace {

// Gathers what is known about the machine and the chosen hosts, and prints it as text or JSON.
// RunStatus settles the arguments first, then collects the machine facts once and passes them to
// GatherStatus, which builds a report covering all the hosts. Printing comes afterwards and only
// walks through that report. Bad arguments end in a usage error; problems found on the machine do
// not change the exit code.
struct StatusCommandOptions : CommonOptions {
    std::optional<std::string> minDotNet;
};

int RunStatus(const Command& command, const StatusCommandOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    StatusOptions options;
    if (auto minimum = line.minDotNet) {
        // Checked before anything is gathered, so an unknown version costs no registry or file
        // reads and the message can list the accepted ones.
        auto release = DotNetMinimumRelease(*minimum);
        if (!release)
            return UsageError(
                command, "--min-dotnet " + *minimum + " is not a version known here (" + KnownDotNetVersions() + ")",
                err);
        // The version text and its release number are set together, since one is shown and the
        // other compared. Without --min-dotnet both keep the defaults of StatusOptions.
        options.minimumDotNet = *minimum;
        options.minimumRelease = *release;
    }
    const MachineFacts machine = GatherMachineFacts();
    const StatusReport report = GatherStatus(hosts, machine, options);
    // In text mode the machine comes before the hosts. In JSON it must not be printed here, as it
    // would break the document; it goes in as the `machine` field passed to ForEachHost below.
    if (!line.json) PrintMachine(machine, options, report.machineCauses, out);
    // Whatever it finds, status itself succeeds: what it found is the answer.
    size_t next = 0;
    ForEachHost(command, hosts, line, out,
                [&](const AddinSpec&) {
                    // The report is matched to the hosts by position, not by name. This relies on
                    // report.hosts having the order of `hosts` and on the callback running once
                    // for each host in that order; skipping or sorting on one side only would show
                    // one host's status under another.
                    const HostStatus& status = report.hosts[next++];
                    // The false here, like the default outcome in text mode, marks the host as not
                    // failed, even when its status shows that the add-in cannot load.
                    if (line.json) return HostOutcome{HostJson(status), false};
                    out << "\n";
                    PrintHost(status, out);
                    return HostOutcome{};
                },
                {{"machine", MachineJson(machine, options, report.machineCauses)}});
    return kExitOk;
}

}  // namespace

const Command& StatusCommand() {
    static const Command command =
        MakeCommand({"status", "where loading stopped, why Office refuses the add-in, and the remedy",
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
                     ""},
                    HostArgument::OneOrAllByDefault,
                    {Value("min-dotnet", "VERSION", "the .NET Framework the add-in needs; default: 4.8.1",
                           &StatusCommandOptions::minDotNet)},
                    &RunStatus);
    return command;
}

}  // namespace kestrane::diag
