/*
 * Sorts a command's arguments into positionals and options and checks each option against the
 * allowed ones. Parsing stops at the first mistake and names it in the error text; what was parsed
 * before it stays in the line. A flag is stored with an empty value, so its presence is what
 * counts.
 */
#include "tools/kestrane-diag/command_line.h"

namespace diag {

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& allowed,
                      CommandLine& line, std::string& error) {
    std::vector<OptionSpec> options = allowed;
    options.push_back({"json", false});
    options.push_back({"help", false});
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A bare "--" and short forms such as "-h" count as positionals too.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            line.positionals.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // Split at the first "=" only: "--out=a=b" gives the name out and the value "a=b".
        if (size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionSpec* spec = nullptr;
        for (const auto& option : options)
            if (name == option.name) spec = &option;
        if (spec == nullptr) {
            error = "unknown option --" + name;
            return false;
        }
        if (line.Has(name)) {
            error = "--" + name + " given twice";
            return false;
        }
        if (spec->takesValue && !value) {
            if (i + 1 >= args.size()) {
                error = "--" + name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, and advancing i keeps it from
            // being parsed again.
            value = args[++i];
        }
        if (!spec->takesValue && value) {
            error = "--" + name + " takes no value";
            return false;
        }
        if (spec->takesValue && value->empty()) {
            error = "--" + name + " needs a value";
            return false;
        }
        line.options[name] = value.value_or("");
    }
    return true;
}

}  // namespace diag
