#pragma once
// What every command is: its name, its help, its arguments and its body.
// diag.cpp declares each to CLI11, which parses the command line and writes
// the help; a body sees only its own options struct, filled from what was
// parsed.

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/cli/json_output.h"

namespace kestrane::diag {

// What every command is given besides its own options: the positional
// argument as given (the host's name, "all", or the command's own word) and
// --json. Each command's options struct derives from it.
struct CommonOptions {
    std::optional<std::string> positional;
    bool json = false;
};

// The positional argument of a command: HOST for most of them.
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

// An option besides --json and --help, as the parser and the help see it;
// each is given at most once.
struct OptionSpec {
    const char* name;       // without the dashes: "dll"
    const char* valueName;  // "PATH" for "--dll PATH"; null for a flag ("--force")
    const char* help;
};

// The command line as parsed, before it is bound to a command's options.
struct ParsedLine {
    std::optional<std::string> positional;
    bool json = false;
    std::map<std::string, std::string> values;  // by option name; "" for a flag
};

// A command's option, bound to a member of its options struct.
template <class Options>
struct Option {
    OptionSpec spec;
    std::variant<bool Options::*, std::optional<std::string> Options::*> field;
};

template <class Options>
Option<Options> Flag(const char* name, const char* help, bool Options::*field) {
    return {{name, nullptr, help}, field};
}

template <class Options>
Option<Options> Value(const char* name, const char* valueName, const char* help,
                      std::optional<std::string> Options::*field) {
    return {{name, valueName, help}, field};
}

struct CommandText {
    const char* name;
    const char* summary;      // one line for the command list
    const char* description;  // what `<command> --help` says before the arguments
    const char* footer;       // and after them; "" for nothing
};

struct Command {
    CommandText text;
    HostArgument host;
    WordArgument word;  // for HostArgument::Word
    std::vector<OptionSpec> options;
    std::function<int(const Command&, const ParsedLine&, std::ostream& out, std::ostream& err)> run;

    const char* Name() const { return text.name; }
};

// A command whose body sees its own options struct, filled from the line.
template <class Options>
Command MakeCommand(CommandText text, HostArgument host, std::vector<Option<Options>> options,
                    int (*body)(const Command&, const Options&, std::ostream&, std::ostream&),
                    WordArgument word = {nullptr, nullptr, false}) {
    static_assert(std::is_base_of_v<CommonOptions, Options>);
    Command command{text, host, word, {}, nullptr};
    for (const auto& option : options) command.options.push_back(option.spec);
    command.run = [options, body](const Command& self, const ParsedLine& line, std::ostream& out, std::ostream& err) {
        Options bound;
        bound.positional = line.positional;
        bound.json = line.json;
        for (const auto& option : options) {
            auto given = line.values.find(option.spec.name);
            if (given == line.values.end()) continue;
            if (auto flag = std::get_if<bool Options::*>(&option.field)) bound.*(*flag) = true;
            else bound.*std::get<std::optional<std::string> Options::*>(option.field) = given->second;
        }
        return body(self, bound, out, err);
    };
    return command;
}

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
const Command& ReportCommand();

// Whether HOST may be "all"; whether the positional argument may be left out.
bool AllowsAll(HostArgument host);
bool IsOptional(const Command& command);

// A help text whose names come from the definition (a trace root may take 200
// characters): each line longer than `width` is broken at its last space, or
// after its last backslash, that keeps it within `width` (a word longer than
// that stands alone); the line breaks it has stay. A text whose lines all fit
// comes back as it is.
std::string Wrapped(std::string_view text, size_t width = 80);

// "usage: kestrane-diag register [HOST|all] [--dll PATH] [--reg-file FILE] [--json]".
std::string UsageLine(const Command& command);

// Prints "kestrane-diag <command>: <message>" and the usage line to `err`;
// gives kExitUsage.
int UsageError(const Command& command, const std::string& message, std::ostream& err);

// Prints "kestrane-diag <command>: <message>" to `err`.
void ReportError(const Command& command, const std::string& message, std::ostream& err);

// The hosts HOST names (every host when it may be and is left out). Empty
// after a usage error, which has been reported.
std::vector<const AddinSpec*> HostsArgument(const Command& command, const CommonOptions& options, std::ostream& err);

// What one host came to: the fields of its entry in the JSON "hosts" list
// (the envelope puts "host" first), and whether it failed.
struct HostOutcome {
    Json fields = Json::object();
    bool failed = false;
};

// The loop of every command that works per host: `each` runs for each host in
// turn and prints its own text; with --json the one envelope every command
// prints, {"command": NAME, <top>..., "hosts": [{"host": TAG, ...}, ...]},
// follows at the end. kExitFailed when any host failed.
int ForEachHost(const Command& command, const std::vector<const AddinSpec*>& hosts, const CommonOptions& options,
                std::ostream& out, const std::function<HostOutcome(const AddinSpec&)>& each, Json top = Json::object());

// {"command": NAME} and then `fields`: the start of every command's --json.
Json CommandJson(const Command& command, Json fields = Json::object());

}  // namespace kestrane::diag
