// `report BUNDLE.json [--out FILE]`: the support report page rendered again
// from a bundle, so that a support engineer can read a customer's JSON as
// the page `collect` wrote beside it.

#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/report/bundle_file.h"
#include "tools/kestrane-diag/report/report_page.h"

namespace kestrane::diag {
namespace {

// Turns a saved support bundle back into its HTML page. RunReport reads the bundle up to a size
// limit, renders the page in memory, checks the target path and only then writes, so a refused
// bundle leaves the disk untouched. ReadProblem and the renderer supply the reasons for refusal,
// and most of them end in this shared hint. ReportCommand ties the options and the BUNDLE argument
// to RunReport.
constexpr char kWhatToGive[] = "give the .json file that `" KESTRANE_TOOL_NAME " collect` wrote";

// Why the file could not be taken, and what to give instead; empty when it was read.
std::string ReadProblem(const std::string& file, const FileBytes& read) {
    // The empty string is the success signal that RunReport tests for, so every other state must
    // return text. Failed leaves the switch for the general message at the end.
    switch (read.state) {
    case FileBytes::State::Read: return "";
    case FileBytes::State::Missing: return Shown(file) + " does not exist; " + kWhatToGive;
    case FileBytes::State::NotRegular: return Shown(file) + " is not a regular file; " + kWhatToGive;
    case FileBytes::State::TooLarge:
        return Shown(file) + " holds " + std::to_string(read.size) + " bytes, more than a support bundle can (" +
               std::to_string(kMaxBundleBytes) + "); " + kWhatToGive;
    case FileBytes::State::Failed: break;
    }
    return "could not read " + Shown(file) + "; check that you may read it";
}

// Compares the files themselves, not the spelling of their paths, so `a.json`, `./a.json` and a
// link to it count as one. The error_code overload keeps a failed lookup from throwing; it then
// answers false.
bool SameFile(const WString& a, const WString& b) {
    std::error_code error;
    return std::filesystem::equivalent(FileSystemPath(a), FileSystemPath(b), error);
}

struct ReportOptions : CommonOptions {
    std::optional<std::string> out;
    bool force = false;
};

int RunReport(const Command& command, const ReportOptions& line, std::ostream& out, std::ostream& err) {
    // Dereferenced without a check: RunReport must only be called once BUNDLE is known to be
    // present.
    const std::string bundleFile = *line.positional;
    const std::string pageFile = line.out.value_or(FileBesideBundle(bundleFile, ".html"));
    const WString bundlePath = AbsolutePath(bundleFile), pagePath = AbsolutePath(pageFile);
    const FileBytes read = ReadRegularFile(bundlePath, kMaxBundleBytes);
    if (const std::string problem = ReadProblem(bundleFile, read); !problem.empty()) {
        ReportError(command, problem, err);
        return kExitFailed;
    }
    const RenderedPage page = RenderBundlePage(read.bytes);
    if (!page.html) {
        ReportError(command,
                    Shown(bundleFile) + " is no support bundle this tool reads: " + Shown(page.problem) + "; " +
                        kWhatToGive + " (a newer format needs the " KESTRANE_TOOL_NAME " that wrote it)",
                    err);
        return kExitFailed;
    }
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and is not replaced without --force.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(FileSystemPath(pagePath), error));
    // Tested before --force is looked at, so that `report a.json --out ./a.json --force` still
    // fails and keeps the bundle.
    if (exists && SameFile(bundlePath, pagePath)) {
        ReportError(command, Shown(pageFile) + " is the bundle itself; give --out another name", err);
        return kExitFailed;
    }
    if (exists && !line.force) {
        ReportError(command, Shown(pageFile) + " exists; give --force to replace it, or --out another name", err);
        return kExitFailed;
    }
    if (!ReplaceFileContents(pagePath, *page.html)) {
        ReportError(command, "could not write " + Shown(pageFile) + "; give --out a folder you may write to", err);
        return kExitFailed;
    }
    // The absolute path, so that the user can find the page whatever folder the command ran in.
    const std::string pageShown = ToUtf8(pagePath);
    if (line.json) {
        out << DumpJson(CommandJson(command, {{"bundle", ToUtf8(bundlePath)}, {"page", pageShown}})) << "\n";
    } else {
        out << "wrote the support report " << Shown(pageShown) << "\nOpen it in a browser; it needs no other file "
            << "and fetches nothing.\n";
    }
    return kExitOk;
}

}  // namespace

const Command& ReportCommand() {
    static const std::string outHelp = "the page; default: BUNDLE with .html in place of .json";
    // Static because the command is given c_str() pointers into this text and into outHelp. The
    // shift turns bytes into whole MiB, rounding down: a limit of 67108864 bytes would read as 64.
    static const std::string description =
        "Renders the HTML page that collect writes beside a bundle again from the\n"
        "bundle's JSON alone: the verdict and its causes, each host's trace as a\n"
        "timeline, the machine and the installation's files. One file that needs\n"
        "nothing else and fetches nothing when opened. A file that is no bundle\n"
        "(not JSON, cut short, another kind, over " +
        std::to_string(kMaxBundleBytes >> 20) +
        " MiB or nested too deep) is\n"
        "refused with the reason, and nothing is written. An existing page is kept\n"
        "unless --force is given; the bundle itself is never replaced.";
    static const Command command = MakeCommand(
        {"report", "render the support report page from a bundle (writes a file)", description.c_str(), ""},
        HostArgument::Word,
        {Value("out", "FILE", outHelp.c_str(), &ReportOptions::out),
         Flag("force", "replace an existing page (a link is replaced, not written through)", &ReportOptions::force)},
        &RunReport, {"BUNDLE", "the support bundle, the .json file collect wrote", true});
    return command;
}

}  // namespace kestrane::diag
