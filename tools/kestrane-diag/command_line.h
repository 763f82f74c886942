#pragma once
// The arguments of one command: positionals, and options each given once as
// "--name value", "--name=value" or, for flags, "--name".

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace diag {

struct OptionSpec {
    const char* name;  // without the dashes
    bool takesValue;
};

struct CommandLine {
    std::vector<std::string> positionals;
    std::map<std::string, std::string> options;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

// Parses `args` (after the command name) against the command's options;
// --json and --help are allowed for every command. On an unknown or repeated
// option or a missing value, gives false with `error` saying which.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& allowed,
                      CommandLine& line, std::string& error);

}  // namespace diag
