// `trace HOST [--follow]`: the host's "RecentTrace", one line per step,
// timed; with --follow, each new line as the DLL writes it.

#include <chrono>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/system_info.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// How long one wait lasts before the history is read again: on Windows the
// wait ends early when the key changes; the posix registry is polled.
constexpr DWORD kWaitMilliseconds = 200;

std::optional<double> Seconds(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.'))
        return std::nullopt;
    const double value = std::stod(text);
    if (value <= 0) return std::nullopt;
    return value;
}

// What to tell the user when the history is there but cannot be read.
std::string UnreadableTrace(const AddinSpec& host, LSTATUS status) {
    return HostTag(host) + ": the trace cannot be read just now (" + Win32ErrorText(status) +
           "); another process may be holding the registry";
}

// A history that could not be read is no history: `seen` stays as it was, so
// the next good read prints only what is new. Said once, however long it lasts.
int Follow(const Command& command, const AddinSpec& host, std::optional<double> seconds, bool json, std::ostream& out,
           std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    CatchInterrupt();
    KeyChangeWait wait(HKEY_CURRENT_USER, GetNativeTraceSubKey(host));
    std::optional<std::vector<WString>> seen;
    bool warned = false;
    for (bool first = true; !Interrupted() && (first || !seconds || elapsed() < *seconds); first = false) {
        if (!first) {
            DWORD slice = kWaitMilliseconds;
            if (seconds) {
                const double left = (*seconds - elapsed()) * 1000;
                if (left < slice) slice = left > 1 ? static_cast<DWORD>(left) : 1;
            }
            wait.Wait(slice);
        }
        RecentTrace now = ReadRecentTrace(host);
        if (!now.Read()) {
            if (!warned) err << UnreadableTrace(host, now.status) << "; waiting and trying again\n";
            warned = true;
            continue;
        }
        // Recovered: the failed reads before this one do not fail the run.
        if (warned) TakeRegistryFileFailure();
        if (!seen) {
            if (!json)
                out << HostTag(host) << " RecentTrace, following (" << now.lines.size()
                    << " line(s) so far); Ctrl+C ends\n";
            out.flush();
            seen = std::move(now.lines);
            continue;
        }
        for (const auto& text : NewTraceLines(*seen, now.lines)) {
            const TraceLine line = ParseTraceLine(text);
            if (json) {
                // One object per line as it comes: the envelope's keys, then the line's.
                Json entry = CommandJson(command, {{"host", HostTag(host)}});
                entry.update(TraceLineJson(line));
                out << DumpJson(entry) << "\n";
            } else {
                PrintTraceLine(line, out);
            }
        }
        out.flush();
        if (!out) return kExitFailed;
        seen = std::move(now.lines);
    }
    if (!seen && warned) {
        err << HostTag(host) << ": the trace could not be read before the time was up; try again\n";
        return kExitFailed;
    }
    return kExitOk;
}

struct TraceOptions : CommonOptions {
    bool follow = false;
    std::optional<std::string> timeout;
};

int RunTrace(const Command& command, const TraceOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    const AddinSpec& host = *hosts.front();
    std::optional<double> seconds;
    if (auto timeout = line.timeout) {
        if (!line.follow) return UsageError(command, "--timeout goes with --follow", err);
        seconds = Seconds(*timeout);
        if (!seconds)
            return UsageError(command, "--timeout needs a number of seconds above 0, not '" + *timeout + "'", err);
    }
    if (line.follow) return Follow(command, host, seconds, line.json, out, err);
    const RecentTrace trace = ReadRecentTrace(host);
    if (!trace.Read()) {
        ReportError(command, UnreadableTrace(host, trace.status) + ": try again in a moment", err);
        return kExitFailed;
    }
    std::vector<TraceLine> lines;
    for (const auto& text : trace.lines) lines.push_back(ParseTraceLine(text));
    if (line.json) {
        return ForEachHost(command, hosts, line, out, [&](const AddinSpec&) {
            Json fields = TraceJson(lines);
            fields["olderLinesLeftOut"] = trace.leftOut;
            return HostOutcome{std::move(fields), false};
        });
    }
    out << HostTag(host) << " RecentTrace, " << lines.size() << " line(s):\n";
    if (trace.leftOut != 0)
        out << "(" << trace.leftOut << " older line(s) beyond the newest " << kTraceHistoryLines
            << " are stored too, and not shown: the DLL keeps no more than that)\n";
    PrintTrace(lines, out);
    return kExitOk;
}

}  // namespace

const Command& TraceCommand() {
    static const Command command =
        MakeCommand({"trace", "the host's recent trace lines, timed; --follow to watch",
                     "Prints the host's RecentTrace (the newest 40 steps), oldest first, each with\n"
                     "the milliseconds since the step before, and the total time of each managed\n"
                     "activation attempt (managed_load_start to managed_load_complete or the first\n"
                     "ERROR step). With --follow it prints each new line as the DLL writes it,\n"
                     "until Ctrl+C (or --timeout), so that support staff can watch while the user\n"
                     "clicks; with --json then one JSON object per line. Reads only; writes nothing.",
                     ""},
                    HostArgument::One,
                    {Flag("follow", "keep printing new lines as they are written, until Ctrl+C", &TraceOptions::follow),
                     Value("timeout", "SECONDS", "with --follow: stop after SECONDS", &TraceOptions::timeout)},
                    &RunTrace);
    return command;
}

}  // namespace kestrane::diag
