/*
 * Turns the argument list into one command run and an exit code. RunDiag looks up the first
 * argument in a single table, parses the rest against the options of the command found, and calls
 * its run function. The same table feeds the usage text, so a command added to it can be both run
 * and listed. Errors go to err with the command's name in front, while help that was asked for
 * goes to out.
 */
#include "tools/kestrane-diag/diag.h"

#include "tools/kestrane-diag/command.h"

#ifndef _WIN32
#include "platform/posix/registry_file.h"
#endif

namespace diag {
namespace {

// The order here is the order of the usage text. The list is built on first use, so it does not
// depend on the initialization order of other files.
const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> commands = {
        &StatusCommand(),   &TraceCommand(),    &EnableCommand(),     &DisableCommand(),
        &ClearCommand(),    &RegisterCommand(), &UnregisterCommand(), &SmokeCommand(),
    };
    return commands;
}

void PrintOverview(std::ostream& out) {
    out << "usage: kestrane-diag COMMAND [ARGUMENTS] [--json] [--help]\n\n"
           "Diagnoses the Kestrane Office add-in for the current user. HOST is DOCX (Word),\n"
           "XLSX (Excel) or PPTX (PowerPoint), in any case.\n\ncommands:\n";
    for (const Command* command : Commands()) {
        std::string name = command->name;
        // Pads the name to 12 columns: "status" gets 6 spaces, "unregister" 2. A name of 12 or
        // more characters still gets one.
        out << "  " << name << std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') << command->summary
            << "\n";
    }
    out << "\n`kestrane-diag COMMAND --help` describes one command.\n";
}

}  // namespace

int UsageError(const Command& command, const std::string& message, std::ostream& err) {
    ReportError(command, message, err);
    err << "usage: kestrane-diag " << command.synopsis << "\n";
    return kExitUsage;
}

void ReportError(const Command& command, const std::string& message, std::ostream& err) {
    err << "kestrane-diag " << command.name << ": " << message << "\n";
}

// An empty result means the usage error has already been written, so the caller only has to return
// kExitUsage. fallback must not be null; an empty text means there is no default.
std::vector<const OfficeHost*> HostsArgument(const Command& command, const CommandLine& line, size_t index,
                                             const char* fallback, bool allowAll, std::ostream& err) {
    std::string name;
    // The fallback applies only when the argument is absent. An argument given as an empty text is
    // reported as a missing HOST.
    if (index < line.positionals.size()) name = line.positionals[index];
    else if (*fallback != '\0') name = fallback;
    if (name.empty()) {
        UsageError(command, allowAll ? "missing HOST (DOCX, XLSX, PPTX or all)" : "missing HOST (DOCX, XLSX or PPTX)",
                   err);
        return {};
    }
    auto hosts = ChooseHosts(name, allowAll);
    if (!hosts) {
        UsageError(command, UnknownHostMessage(name, allowAll), err);
        return {};
    }
    return *hosts;
}

int RunDiag(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        PrintOverview(err);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintOverview(out);
        return kExitOk;
    }
    for (const Command* command : Commands()) {
        if (args[0] != command->name) continue;
        CommandLine line;
        std::string error;
        if (!ParseCommandLine({args.begin() + 1, args.end()}, command->options, line, error))
            return UsageError(*command, error, err);
        // Help is answered before the positionals are counted, so a surplus argument does not hide
        // it. An option that fails to parse still does.
        if (line.Has("help")) {
            out << "usage: kestrane-diag " << command->synopsis << "\n\n" << command->help;
            return kExitOk;
        }
        if (line.positionals.size() > command->maxPositionals)
            return UsageError(*command, "unexpected argument '" + line.positionals[command->maxPositionals] + "'", err);
        // Stays the result if the command throws before returning a code.
        int code = kExitFailed;
        try {
#ifndef _WIN32
            // Drops a failure noted before the run, so the check afterwards reports only what this
            // command met.
            posix_registry::TakeFileFailure();
#endif
            code = command->run(*command, line, out, err);
        } catch (const std::exception& e) {
            ReportError(*command, std::string("failed: ") + e.what(), err);
        }
#ifndef _WIN32
        // A registry file the command could not use makes every answer
        // suspect, reads included: say why, and fail.
        if (auto failure = posix_registry::TakeFileFailure()) {
            ReportError(*command, *failure, err);
            code = kExitFailed;
        }
#endif
        return code;
    }
    err << "kestrane-diag: unknown command '" << args[0] << "'\n\n";
    PrintOverview(err);
    return kExitUsage;
}

}  // namespace diag
