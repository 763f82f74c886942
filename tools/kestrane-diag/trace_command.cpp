// `trace HOST`: the host's "RecentTrace", one line per step, timed.

#include "tools/kestrane-diag/command.h"
#include "tools/kestrane-diag/diag.h"
#include "tools/kestrane-diag/trace_lines.h"

namespace diag {
namespace {

// A host argument that yields no host ends the run with kExitUsage before the trace is read. A
// host with no recorded lines is not a failure: the text form then says 0 line(s) and the exit
// code is still kExitOk.
int RunTrace(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    // The emptiness check above is what makes front() valid.
    const OfficeHost& host = *hosts.front();
    std::vector<TraceLine> lines;
    // Keeps the order of the history, since each step is timed against the one before it.
    for (const auto& text : ReadRecentTrace(host)) lines.push_back(ParseTraceLine(text));
    if (line.Has("json")) {
        // Returns before the text heading, so the output stays a single JSON document.
        Json json = TraceJson(lines);
        json["host"] = host.tag;
        out << DumpJson(json) << "\n";
        return kExitOk;
    }
    out << host.tag << " RecentTrace, " << lines.size() << " line(s):\n";
    PrintTrace(lines, out);
    return kExitOk;
}

}  // namespace

const Command& TraceCommand() {
    static const Command command{
        "trace",
        "the host's recent trace lines, timed",
        "Prints the host's RecentTrace (the newest 40 steps), oldest first, each with\n"
        "the milliseconds since the step before, and the total time of each managed\n"
        "activation attempt (managed_load_start to managed_load_complete or the first\n"
        "ERROR step). Reads only; writes nothing.",
        "",
        HostArgument::One,
        {},
        &RunTrace,
    };
    return command;
}

}  // namespace diag
