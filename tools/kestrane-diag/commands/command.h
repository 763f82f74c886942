#pragma once
// What every command is: its name, its help, its arguments and its body.
// diag.cpp declares each to CLI11, which parses the command line and writes
// the help; a body sees only what was parsed.

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/kestrane-diag/cli/host_choice.h"

namespace diag {

// An option besides --json and --help; each is given at most once.
struct OptionSpec {
    const char* name;       // without the dashes: "dll"
    const char* valueName;  // "PATH" for "--dll PATH"; null for a flag ("--force")
    const char* help;
};

// The one positional argument of a command: HOST for most of them.
enum class HostArgument {
    One,                // DOCX, XLSX or PPTX; required
    OneOrAll,           // or "all"; required
    OneOrAllByDefault,  // or "all"; every host when left out
    Word,               // not a host: the command's own word (Command::word)
    None,               // no positional argument at all
};

// The positional argument of a command whose argument is no host.
struct WordArgument {
    const char* name;  // "on|off", "DIR"
    const char* help;
    bool required;
};

// The arguments of one command as they were parsed.
struct CommandLine {
    std::optional<std::string> host;             // as given (the word, for HostArgument::Word)
    std::map<std::string, std::string> options;  // by name; "" for a flag

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

struct Command {
    const char* name;
    const char* summary;      // one line for the command list
    const char* description;  // what `<command> --help` says before the arguments
    const char* footer;       // and after them; "" for nothing
    HostArgument host;
    std::vector<OptionSpec> options;
    int (*run)(const Command& command, const CommandLine& line, std::ostream& out, std::ostream& err);
    WordArgument word = {nullptr, nullptr, false};  // for HostArgument::Word
};

const Command& StatusCommand();
const Command& TraceCommand();
const Command& EnableCommand();
const Command& DisableCommand();
const Command& ClearCommand();
const Command& RegisterCommand();
const Command& UnregisterCommand();
const Command& SmokeCommand();
const Command& ReenableCommand();
const Command& UnblockCommand();
const Command& FusionLogCommand();
const Command& CollectCommand();

// "usage: kestrane-diag register [HOST|all] [--dll PATH] [--reg-file FILE] [--json]".
std::string UsageLine(const Command& command);

// Prints "kestrane-diag <command>: <message>" and the usage line to `err`;
// gives kExitUsage.
int UsageError(const Command& command, const std::string& message, std::ostream& err);

// Prints "kestrane-diag <command>: <message>" to `err`.
void ReportError(const Command& command, const std::string& message, std::ostream& err);

// The hosts HOST names (every host when it may be and is left out). Empty
// after a usage error, which has been reported.
std::vector<const AddinSpec*> HostsArgument(const Command& command, const CommandLine& line, std::ostream& err);

}  // namespace diag
