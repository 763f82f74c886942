#include "tools/kestrane-diag/commands/diag.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "kestrane_version.h"
#include "platform/system_info.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/commands/command.h"

namespace kestrane::diag {
namespace {

constexpr char kOverviewUsage[] = "usage: " KESTRANE_TOOL_NAME " COMMAND [ARGUMENTS] [--json] [--help] | --version";
constexpr char kOverviewFooter[] = "`" KESTRANE_TOOL_NAME " COMMAND --help` describes one command; `" KESTRANE_TOOL_NAME
                                   " --version` prints the product version. With --json a command prints one line of "
                                   "JSON in UTF-8; a stored text that is not valid UTF-16 (a lone surrogate) reads "
                                   "U+FFFD there.";
constexpr char kJsonHelp[] =
    "print the result as one line of JSON (UTF-8; a lone\n"
    "surrogate in a stored text reads U+FFFD)";

const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> commands = {
        &StatusCommand(),    &TraceCommand(),      &EnableCommand(), &DisableCommand(),  &ClearCommand(),
        &RegisterCommand(),  &UnregisterCommand(), &SmokeCommand(),  &ReenableCommand(), &UnblockCommand(),
        &FusionLogCommand(), &CollectCommand(),    &ReportCommand(),
    };
    return commands;
}

// "Diagnoses ... HOST is DOCX (Word), XLSX (Excel) or PPTX (PowerPoint), ...".
std::string OverviewText() {
    const std::string hosts =
        HostList(" or ", [](const AddinSpec& host) { return HostTag(host) + " (" + ToUtf8(host.officeApp) + ")"; });
    return Wrapped("Diagnoses the " KESTRANE_MODULE_STEM " Office add-in for the current user. HOST is " + hosts +
                   ", by either name, in any case.");
}

std::string HostHelp(const Command& command) {
    switch (command.host) {
    case HostArgument::One: return HostList(" or ");
    case HostArgument::OneOrAll: return HostList(", ") + ", or all for every host";
    case HostArgument::OneOrAllByDefault: return HostList(", ") + " or all; default: all";
    case HostArgument::Word: return command.word.help;
    case HostArgument::None: return "";
    }
    return "";
}

std::string MissingHostMessage(const Command& command) {
    if (command.host == HostArgument::Word) return std::string("missing ") + command.word.name;
    return "missing HOST (" + (AllowsAll(command.host) ? HostList(", ") + " or all" : HostList(" or ")) + ")";
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) that
// turn `a` into `b`, ignoring ASCII case.
size_t EditDistance(const std::string& a, const std::string& b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The command a mistyped word most likely meant: the one fewest edits away,
// at most two (one for a short word), and only when no other is as near.
const Command* NearestCommand(const std::string& word) {
    if (word.size() > 64) return nullptr;
    const size_t limit = word.size() <= 4 ? 1 : 2;
    const Command* nearest = nullptr;
    size_t best = limit + 1;
    bool tie = false;
    for (const Command* command : Commands()) {
        const size_t distance = EditDistance(word, command->Name());
        if (distance < best) {
            best = distance;
            nearest = command;
            tie = false;
        } else if (distance == best) {
            tie = true;
        }
    }
    return nearest != nullptr && !tie ? nearest : nullptr;
}

// CLI11's help in the order ours always had: the usage line first, then what
// the command does, its arguments and options, and the closing notes.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) {
        column_width(20);
        label("Positionals", "Arguments");
    }

    std::string make_usage(const CLI::App*, std::string) const override { return usage_ + "\n"; }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        std::string help = make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
                           make_groups(app, mode) + make_subcommands(app, mode);
        const std::string footer = make_footer(app);
        return footer.empty() ? help : help + "\n" + footer;
    }

private:
    std::string usage_;
};

std::string OverviewHelp() {
    CLI::App overview(OverviewText(), KESTRANE_TOOL_NAME);
    overview.formatter(std::make_shared<HelpFormatter>(kOverviewUsage));
    overview.footer(Wrapped(kOverviewFooter));
    for (const Command* command : Commands())
        overview.add_subcommand(command->Name(), command->text.summary)->group("commands");
    return overview.help();
}

// The usage error for what the parse left over, if anything: an option this
// command does not know, or an argument beyond HOST. "--" only ends options.
std::optional<std::string> Leftover(const std::vector<std::string>& remaining) {
    for (const auto& arg : remaining) {
        if (arg == "--") continue;
        if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg.substr(0, arg.find('='));
        return "unexpected argument '" + arg + "'";
    }
    return std::nullopt;
}

int RunCommand(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app(command.text.description, std::string(KESTRANE_TOOL_NAME " ") + command.Name());
    app.formatter(std::make_shared<HelpFormatter>(UsageLine(command)));
    app.footer(command.text.footer);
    // What is left over is reported below, naming the first piece in our words.
    app.allow_extras();

    std::string host;
    CLI::Option* hostOption = nullptr;
    if (command.host != HostArgument::None) {
        hostOption =
            app.add_option(command.host == HostArgument::Word ? command.word.name : "HOST", host, HostHelp(command))
                ->type_name("");
        if (!IsOptional(command)) hostOption->required();
    }
    // Every option takes all its occurrences, and a value may be missing, so
    // that "given twice" and "needs a value" are ours to say, with the name.
    struct Given {
        std::string name;
        bool isFlag;
        CLI::Option* option;
    };
    std::vector<Given> given;
    for (const auto& declared : command.options) {
        if (declared.valueName == nullptr) {
            CLI::Option* flag = app.add_flag(std::string("--") + declared.name)->description(declared.help);
            given.push_back({declared.name, true, flag->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)});
            continue;
        }
        CLI::Option* option = app.add_option(std::string("--") + declared.name, declared.help)
                                  ->type_name(declared.valueName)
                                  ->expected(0, 1)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        given.push_back({declared.name, false, option});
    }
    CLI::Option* json = app.add_flag("--json")->description(kJsonHelp);
    given.push_back({"json", true, json->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)});

    try {
        // CLI11 takes the arguments last one first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitOk;
    } catch (const CLI::RequiredError&) {
        return UsageError(command, MissingHostMessage(command), err);  // the positional is the only required argument
    } catch (const CLI::ParseError& e) {
        return UsageError(command, e.what(), err);
    }
    if (auto leftover = Leftover(app.remaining())) return UsageError(command, *leftover, err);

    ParsedLine line;
    if (hostOption != nullptr && hostOption->count() != 0) line.positional = host;
    line.json = json->count() != 0;
    for (const Given& g : given) {
        if (g.option->count() == 0) continue;
        if (g.option->count() > 1) return UsageError(command, "--" + g.name + " given twice", err);
        const std::string value = g.option->results().empty() ? std::string() : g.option->results().front();
        // A flag given alone reads "true"; another value came after an "="
        // (CLI11 reads "--json=true" as "--json", and so do we).
        if (g.isFlag && value != "true") return UsageError(command, "--" + g.name + " takes no value", err);
        if (!g.isFlag && value.empty()) return UsageError(command, "--" + g.name + " needs a value", err);
        if (g.option != json) line.values[g.name] = g.isFlag ? std::string() : value;
    }
    TakeRegistryFileFailure();
    const int code = command.run(command, line, out, err);
    // A registry file the command could not use makes every answer
    // suspect, reads included: say why, and fail.
    if (auto failure = TakeRegistryFileFailure()) {
        ReportError(command, *failure, err);
        return kExitFailed;
    }
    return code;
}

int RunArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) {
            err << OverviewHelp();
            return kExitUsage;
        }
        if (args[0] == "--version") {
            if (args.size() > 1) {
                err << KESTRANE_TOOL_NAME ": --version takes no arguments\n";
                return kExitUsage;
            }
            out << KESTRANE_TOOL_NAME " " << ProductVersion() << "\n";
            return kExitOk;
        }
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            out << OverviewHelp();
            return kExitOk;
        }
        for (const Command* command : Commands()) {
            if (args[0] != command->Name()) continue;
            try {
                return RunCommand(*command, {args.begin() + 1, args.end()}, out, err);
            } catch (const std::exception& e) {
                ReportError(*command, std::string("failed: ") + e.what(), err);
                return kExitFailed;
            }
        }
        err << KESTRANE_TOOL_NAME ": unknown command '" << args[0] << "'";
        if (const Command* likely = NearestCommand(args[0])) err << "; did you mean '" << likely->Name() << "'?";
        err << "\n" << kOverviewUsage << "\n`" KESTRANE_TOOL_NAME " --help` lists the commands.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << KESTRANE_TOOL_NAME ": failed: " << e.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace

std::string ProductVersion() { return KESTRANE_VERSION; }

int RunDiag(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const int code = RunArguments(args, out, err);
    // A result that never reached its reader (a full disk, a closed pipe) is
    // a failure, whatever the command itself found.
    out.flush();
    if (out) return code;
    err << KESTRANE_TOOL_NAME ": the output could not be written\n";
    return code == kExitOk ? kExitFailed : code;
}

}  // namespace kestrane::diag
