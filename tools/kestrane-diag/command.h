#pragma once
// What every command is: its name, its help, its options and its body.

#include <ostream>
#include <string>
#include <vector>

#include "tools/kestrane-diag/command_line.h"
#include "tools/kestrane-diag/office_hosts.h"

namespace diag {

struct Command {
    const char* name;
    const char* synopsis;  // "status [HOST] [--json]"
    const char* summary;   // one line for the command list
    const char* help;      // the rest of `<command> --help`
    std::vector<OptionSpec> options;
    size_t maxPositionals;
    int (*run)(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err);
};

const Command& StatusCommand();
const Command& TraceCommand();
const Command& EnableCommand();
const Command& DisableCommand();
const Command& ClearCommand();
const Command& RegisterCommand();
const Command& UnregisterCommand();
const Command& SmokeCommand();

// Prints "kestrane-diag <command>: <message>" and the synopsis to `err`;
// gives kExitUsage.
int UsageError(const Command& command, const std::string& message, std::ostream& err);

// Prints "kestrane-diag <command>: <message>" to `err`.
void ReportError(const Command& command, const std::string& message, std::ostream& err);

// The hosts named by positional `index`, or `fallback` when it is absent
// ("" for none: then the host is required). Empty after a usage error,
// which has been reported.
std::vector<const OfficeHost*> HostsArgument(const Command& command, const CommandLine& line, size_t index,
                                             const char* fallback, bool allowAll, std::ostream& err);

}  // namespace diag
