/*
 * Holds what the command bodies share: turning the parsed positional into hosts, looping over
 * them, and writing usage lines, errors and the JSON envelope. A per-host body calls HostsArgument
 * first, which reports an unknown name itself, and then hands the list to ForEachHost, which
 * gathers the outcomes and gives the exit code. UsageLine here and the parser set up in diag.cpp
 * both ask IsOptional, so the brackets in the usage text match what the parser requires. No state
 * is kept between calls.
 */
#include "tools/kestrane-diag/commands/command.h"

#include <algorithm>

#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/commands/diag.h"

namespace kestrane::diag {
namespace {

std::string PositionalLabel(const Command& command) {
    if (command.host == HostArgument::Word) return command.word.name;
    return AllowsAll(command.host) ? "HOST|all" : "HOST";
}

// Where `line` breaks: the length of its first part, ending before its last
// space or after its last backslash within `width`, else at its first break
// (a word longer than the width stands on a line of its own); npos when it
// has no break.
size_t BreakAt(std::string_view line, size_t width) {
    size_t cut = std::string_view::npos;
    // Starting at 1 keeps the first part from being empty, so the loop in Wrapped always moves
    // forward.
    for (size_t at = 1; at < line.size(); ++at) {
        if (line[at] != ' ' && line[at - 1] != '\\') continue;
        // "aaa bbb ccc" at width 5: the space at 3 fits and is kept, the one at 7 is too far, so 3
        // is returned.
        if (at > width) return cut != std::string_view::npos ? cut : at;
        cut = at;
    }
    return cut;
}

}  // namespace

bool AllowsAll(HostArgument host) { return host == HostArgument::OneOrAll || host == HostArgument::OneOrAllByDefault; }

// False for HostArgument::None too, so callers check for None before asking.
bool IsOptional(const Command& command) {
    return command.host == HostArgument::OneOrAllByDefault ||
           (command.host == HostArgument::Word && !command.word.required);
}

std::string Wrapped(std::string_view text, size_t width) {
    std::string wrapped;
    while (!text.empty()) {
        // find gives npos on the last line; min turns that into the rest of the text.
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        while (line.size() > width) {
            const size_t cut = BreakAt(line, width);
            if (cut == std::string_view::npos) break;
            wrapped.append(line.substr(0, cut)) += '\n';
            // A space at the break is dropped, since the newline replaces it; after a backslash
            // nothing is dropped, so a path loses no character.
            line.remove_prefix(line[cut] == ' ' ? cut + 1 : cut);
        }
        wrapped += line;
        if (end == text.size()) break;
        wrapped += '\n';
        text.remove_prefix(end + 1);
    }
    return wrapped;
}

std::string UsageLine(const Command& command) {
    // Appended piece by piece: GCC 12 at -O3 takes `" [" + std::string` for
    // an overlapping copy (a false -Werror=restrict).
    std::string line = "usage: " KESTRANE_TOOL_NAME " ";
    line += command.Name();
    // fusionlog, whose word is required, reads "fusionlog on|off [--path DIR] [--json]"; an
    // optional positional gets brackets of its own.
    if (command.host != HostArgument::None) {
        const bool optional = IsOptional(command);
        line += optional ? " [" : " ";
        line += PositionalLabel(command);
        if (optional) line += "]";
    }
    for (const auto& option : command.options) {
        line += " [--";
        line += option.name;
        if (option.valueName) {
            line += " ";
            line += option.valueName;
        }
        line += "]";
    }
    line += " [--json]";
    return line;
}

int UsageError(const Command& command, const std::string& message, std::ostream& err) {
    ReportError(command, message, err);
    err << UsageLine(command) << "\n";
    return kExitUsage;
}

void ReportError(const Command& command, const std::string& message, std::ostream& err) {
    err << KESTRANE_TOOL_NAME " " << command.Name() << ": " << message << "\n";
}

std::vector<const AddinSpec*> HostsArgument(const Command& command, const CommonOptions& options, std::ostream& err) {
    // A required positional has already been enforced by the parser, so "all" stands in just where
    // HOST may be left out.
    const std::string name = options.positional.value_or("all");
    auto hosts = ChooseHosts(name, AllowsAll(command.host));
    if (!hosts) {
        UsageError(command, UnknownHostMessage(name, AllowsAll(command.host)), err);
        return {};
    }
    return *hosts;
}

Json CommandJson(const Command& command, Json fields) {
    Json json = {{"command", command.Name()}};
    json.update(fields);
    return json;
}

int ForEachHost(const Command& command, const std::vector<const AddinSpec*>& hosts, const CommonOptions& options,
                std::ostream& out, const std::function<HostOutcome(const AddinSpec&)>& each, Json top) {
    bool failed = false;
    Json entries = Json::array();
    for (const AddinSpec* host : hosts) {
        HostOutcome outcome = each(*host);
        // One failed host marks the whole run as failed but does not stop the loop: the hosts
        // after it still get their turn.
        failed |= outcome.failed;
        Json entry = {{"host", HostTag(*host)}};
        entry.update(outcome.fields);
        entries.push_back(std::move(entry));
    }
    if (options.json) {
        // Set after the loop, so a "hosts" field in `top` would be replaced.
        top["hosts"] = std::move(entries);
        out << DumpJson(CommandJson(command, std::move(top))) << "\n";
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace kestrane::diag
