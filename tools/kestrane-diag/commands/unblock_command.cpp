// `unblock [DIR]`: removes the Mark of the Web from the installation's files.

#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/readers/installation_files.h"
#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {
namespace {

// The installation the class registration names (Office's view, then each
// view), else the folder of this program, where the installer puts both.
WString DefaultInstallation() {
    // The first registration found ends the search for all hosts, so hosts earlier in kAllHosts
    // take precedence. For each host, the view of the detected Office is asked first. The fixed
    // views after it may repeat that view, which costs only a second lookup.
    for (const AddinSpec* spec : kAllHosts) {
        const AddinSpec& host = *spec;
        const RegistryView office = ViewOfBits(DetectOffice(host).bits);
        for (RegistryView view : {office, RegistryView::Own, RegistryView::Bits32, RegistryView::Bits64})
            if (auto registration = FindRegistration(host, view)) return FolderOrEmpty(registration->modulePath);
    }
    return FolderOrEmpty(DefaultModulePath());
}

// A folder is ours when our DLL lies in it: no other folder is unblocked.
bool IsInstallation(const WString& folder) {
    // Either file name is enough, so a folder passes whether its DLL has the fixed module name or
    // the one ModuleFileName gives.
    return FileExists(JoinPath(folder, WIDE_TEXT(KESTRANE_WINDOWS_MODULE_FILE))) ||
           FileExists(JoinPath(folder, ModuleFileName()));
}

// Adds no option of its own: the command reads only the inherited positional and json.
struct UnblockOptions : CommonOptions {};

// Checks and lists the folder first, then tries each marked file on its own. A file that fails is
// reported and recorded, and the loop goes on, so one locked file does not keep the rest blocked.
int RunUnblock(const Command& command, const UnblockOptions& line, std::ostream& out, std::ostream& err) {
    // DIR is made absolute once, here, so the check, the listing and the messages all speak of the
    // same full path.
    const WString folder = line.positional ? AbsolutePath(*line.positional) : DefaultInstallation();
    const bool json = line.json;
    // This check must stay ahead of the listing and the removals: it is what keeps a mistyped DIR,
    // say a downloads folder, from losing its marks.
    if (!IsInstallation(folder)) {
        ReportError(command,
                    Shown(folder) +
                        " holds no " KESTRANE_WINDOWS_MODULE_FILE ": it is not a " KESTRANE_MODULE_STEM
                        " installation, so nothing was changed" +
                        (line.positional ? "" : " (name the folder: " KESTRANE_TOOL_NAME " unblock DIR)"),
                    err);
        return kExitFailed;
    }
    const InstallationListing listing = ListInstallation(folder, nullptr);
    // A folder that cannot be listed must not pass for one without marks. Without this return the
    // loop would see no files, and the command would claim success.
    if (!listing.listed) {
        ReportError(command, "could not list " + Shown(folder) + ": " + listing.problem, err);
        return kExitFailed;
    }
    // Results are collected first and printed after the loop, because the text output starts with
    // the number of files and the JSON is one document.
    Json unblocked = Json::array(), failed = Json::array();
    std::vector<std::string> lines;
    for (const auto& file : listing.files) {
        if (!file.mark.present) continue;
        // A refused mark is one the listing would not treat as a plain stream. It is never passed
        // to RemoveFileStream, yet it counts as failed and so turns the exit code to kExitFailed.
        if (file.mark.refused) {
            ReportError(command,
                        "left the Zone.Identifier stream of " + Shown(file.path) + " alone: " + file.mark.problem, err);
            failed.push_back(
                {{"name", ToUtf8(file.name)}, {"path", ToUtf8(file.path)}, {"problem", file.mark.problem}});
            continue;
        }
        const StreamRemoval removal = RemoveFileStream(file.path, kZoneStream);
        // The stream was there when the folder was listed and is gone now. The goal is reached
        // without this command, so the file goes into neither list.
        if (removal == StreamRemoval::Absent) continue;
        // The zone comes from the listing, as the stream itself no longer exists after a removal.
        // A zoneId of 3 gives "ZoneId 3, " followed by its ZoneName; a stream without one gives
        // "no ZoneId".
        const std::string zone =
            file.mark.zoneId ? "ZoneId " + std::to_string(*file.mark.zoneId) + ", " + ZoneName(*file.mark.zoneId)
                             : "no ZoneId";
        if (removal == StreamRemoval::Failed) {
            ReportError(command, "could not remove the Zone.Identifier stream of " + Shown(file.path), err);
            failed.push_back(
                {{"name", ToUtf8(file.name)}, {"path", ToUtf8(file.path)}, {"problem", "could not be removed"}});
            continue;
        }
        // The bare name is enough here, since the heading printed above these lines names the
        // folder. The JSON entry carries the full path as well.
        lines.push_back("  " + Shown(file.name) + " (" + zone + ")");
        unblocked.push_back(
            {{"name", ToUtf8(file.name)}, {"path", ToUtf8(file.path)}, {"zoneId", OrNull(file.mark.zoneId)}});
    }
    // The document is written even when files failed, with those files under "failed". Errors went
    // to err, so out holds nothing but the JSON.
    if (json) {
        out << DumpJson(CommandJson(command, {{"folder", ToUtf8(folder)},
                                              {"unblocked", unblocked},
                                              {"failed", failed},
                                              {"filesLeftOut", listing.leftOut}}))
            << "\n";
    } else if (lines.empty()) {
        // What could not be unblocked has been said on stderr.
        if (failed.empty()) out << "no file in " << Shown(folder) << " carries the Mark of the Web\n";
    } else {
        out << "removed the Mark of the Web (Zone.Identifier) from " << lines.size() << " file(s) in " << Shown(folder)
            << ":\n";
        for (const auto& text : lines) out << text << "\n";
    }
    // A folder with no marks is a success, so running the command twice is harmless. One refused
    // or failed file is enough for kExitFailed, even if others were unblocked.
    return failed.empty() ? kExitOk : kExitFailed;
}

}  // namespace

const Command& UnblockCommand() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for whoever holds it.
    static const Command command =
        MakeCommand({"unblock", "remove the Mark of the Web from the installation's files (writes)",
                     "Removes the Zone.Identifier stream (the Mark of the Web a browser leaves on a\n"
                     "download) from every file directly in DIR, and lists them. The .NET Framework\n"
                     "refuses an assembly marked as from the Internet (ZoneId 3) or a restricted\n"
                     "site (4) with 0x80131515. DIR must hold " KESTRANE_WINDOWS_MODULE_FILE "; subfolders, other\n"
                     "folders and the files' contents are left alone, and so is anything in a\n"
                     "stream's place that is no regular file (a FIFO, a link): it is reported.",
                     ""},
                    HostArgument::Word, {}, &RunUnblock,
                    {"DIR",
                     "the installation folder; default: the folder of the\nregistered " KESTRANE_WINDOWS_MODULE_FILE
                     ", else this program's",
                     false});
    return command;
}

}  // namespace kestrane::diag
