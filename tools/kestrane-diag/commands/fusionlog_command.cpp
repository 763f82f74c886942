// `fusionlog on|off [--path DIR]`: the .NET Framework's assembly binding log,
// which says why a dependency of the add-in did not load.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/system_info.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/machine_facts.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {
namespace {

// Save, Restore and the write loop all work from this list; the three are REG_DWORDs and are set
// to the same number, 1 for on and 0 for off.
constexpr const WChar* kSwitches[] = {WIDE("EnableLog"), WIDE("ForceLog"), WIDE("LogFailures")};
constexpr const WChar* kLogPath = WIDE("LogPath");

// A variable that is set but empty counts as missing, so the caller's fallback applies to it as
// well.
std::optional<WString> Environment(const char* name) {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(FromUtf8(name).c_str());
    if (value == nullptr || *value == 0) return std::nullopt;
    return WString(value);
#else
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) return std::nullopt;
    return FromUtf8(value);
#endif
}

// Where the logs go unless --path says: the user's own folder, which Office,
// running as the user, may write to.
WString DefaultLogFolder() {
#ifdef _WIN32
    if (auto local = Environment("LOCALAPPDATA"))
        return JoinPath(JoinPath(*local, WIDE_TEXT(KESTRANE_COMPANY_NAME)), WIDE("FusionLog"));
#endif
    const WString temp = Environment("TMPDIR").value_or(WIDE("/tmp"));
    return JoinPath(temp, FromUtf8(LowerAscii(KESTRANE_COMPANY_NAME "-fusionlog")));
}

// Either slash counts as a separator: a folder ending in "/" is left alone, and one ending in a
// letter gets kPathSeparator.
WString WithSeparator(WString folder) {
    if (folder.empty() || (folder.back() != WIDE('\\') && folder.back() != WIDE('/'))) folder += kPathSeparator;
    return folder;
}

// A 32-bit and a 64-bit process each read the key in their own registry
// view: both views are written, so that Office of either bitness logs.
std::vector<RegistryView> Views() {
    if (NativeSystemBits() == 32) return {RegistryView::Own};
    return {RegistryView::Bits64, RegistryView::Bits32};
}

// One registry view as it was before the first write. An empty optional records that the value did
// not exist, which Restore turns into a deletion; the name pointers refer to the constants above,
// so copying them is enough.
struct Saved {
    RegistryView view;
    bool keyExisted;
    std::vector<std::pair<const WChar*, std::optional<RegistryValue>>> values;
};

Saved Save(RegistryView view) {
    Saved saved{view, KeyExists(HKEY_LOCAL_MACHINE, kFusionKey, view), {}};
    for (const WChar* name : kSwitches)
        saved.values.push_back({name, QueryValue(HKEY_LOCAL_MACHINE, kFusionKey, name, view)});
    // LogPath is saved even though `off` does not write it, so one Restore serves both directions.
    saved.values.push_back({kLogPath, QueryValue(HKEY_LOCAL_MACHINE, kFusionKey, kLogPath, view)});
    return saved;
}

// Puts every value back as it was, deleting those that were not there, and
// the key when it was made here.
void Restore(const std::vector<Saved>& saved) {
    for (const auto& view : saved) {
        for (const auto& [name, value] : view.values) {
            if (value) SetValue(HKEY_LOCAL_MACHINE, kFusionKey, name, value->type, value->bytes, view.view);
            else DeleteValue(HKEY_LOCAL_MACHINE, kFusionKey, name, view.view);
        }
        bool deleted = false;
        // A key that existed beforehand is left in place, even if it holds no values.
        if (!view.keyExisted) DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, kFusionKey, deleted, view.view);
    }
}

// Written for the caller that has already run Restore, which is why it ends by speaking of the
// state as unchanged. The hint about an elevated prompt is added for ERROR_ACCESS_DENIED alone, as
// elevation would not explain other errors.
std::string RightsMessage(LSTATUS status) {
    std::string text = "could not write HKLM\\" + ToUtf8(kFusionKey) + ": " + Win32ErrorText(status);
    if (status == ERROR_ACCESS_DENIED)
        text += "; the binding log is machine-wide and needs administrator rights: run " KESTRANE_TOOL_NAME
                " from an elevated prompt";
    return text + ". Nothing was changed.";
}

// `path` stays empty unless --path was given; RunCommand in diag.cpp refuses an empty value before
// the body runs.
struct FusionLogOptions : CommonOptions {
    std::optional<std::string> path;
};

// Works in a fixed order: check the words, save both views, create the folder, write, and roll
// back on the first refusal. The checks come before anything is touched, and the save before any
// write, since Restore can only put back what was read by then.
int RunFusionLog(const Command& command, const FusionLogOptions& line, std::ostream& out, std::ostream& err) {
    const std::string word = line.positional.value_or("");
    const bool on = EqualsIgnoringAsciiCase(word, "on");
    if (!on && !EqualsIgnoringAsciiCase(word, "off"))
        return UsageError(command, "expected on or off, not '" + word + "'", err);
    if (!on && line.path) return UsageError(command, "--path goes with on", err);
    // A relative --path is made absolute because LogPath is read by other processes, whose current
    // directory need not be this one.
    const WString folder = WithSeparator(line.path ? AbsolutePath(*line.path) : DefaultLogFolder());

    // What was there, to put back should any write be refused.
    std::vector<Saved> saved;
    for (RegistryView view : Views()) saved.push_back(Save(view));

    // Remembered so that a rollback does not remove a folder that was there before.
    bool createdFolder = false;
    if (on) {
        std::error_code error;
        const auto path = FileSystemPath(folder);
        // The error_code overloads report failure through `error` instead of throwing, so the
        // message below can name the folder.
        if (!std::filesystem::is_directory(path, error)) {
            createdFolder = std::filesystem::create_directories(path, error);
            if (error) {
                ReportError(command,
                            "could not create the log folder " + Shown(folder) + ": " + error.message() +
                                ". Nothing was changed.",
                            err);
                return kExitFailed;
            }
        }
    }
    LSTATUS status = ERROR_SUCCESS;
    // With two views, `on` makes eight writes (three switches and LogPath in each) and `off` six.
    for (RegistryView view : Views()) {
        for (const WChar* name : kSwitches) {
            status = SetValue(HKEY_LOCAL_MACHINE, kFusionKey, name, REG_DWORD, DwordBytes(on ? 1 : 0), view);
            // Leaves just the inner loop; the status it carries out skips LogPath and then ends
            // the outer loop too.
            if (status != ERROR_SUCCESS) break;
        }
        // `off` leaves LogPath as it is, so the message at the end can still say where the old
        // logs are.
        if (status == ERROR_SUCCESS && on)
            status = SetValue(HKEY_LOCAL_MACHINE, kFusionKey, kLogPath, REG_SZ, StringBytes(folder), view);
        if (status != ERROR_SUCCESS) break;
    }
    if (status != ERROR_SUCCESS) {
        // Covers every saved view, not just the one that failed: if the 32-bit view refuses a
        // write, the 64-bit one already changed is put back as well. `status` still holds the
        // refused write's error for the message.
        Restore(saved);
        std::error_code ignored;
        // A failure to remove the folder is dropped, so that the registry error is the one
        // reported.
        if (createdFolder) std::filesystem::remove(FileSystemPath(folder), ignored);
        ReportError(command, RightsMessage(status), err);
        return kExitFailed;
    }
    // Read back after the writes: the JSON gives the state found there, while the choice of text
    // below follows the word that was asked for.
    const FusionLogState state = ReadFusionLog();
    if (line.json) {
        // LogPath is null when none is stored; createdFolder is false for `off` and for a folder
        // that already existed.
        out << DumpJson(CommandJson(command, {{"on", state.on},
                                              {"key", "HKLM\\" + ToUtf8(kFusionKey)},
                                              {"LogPath", state.logPath ? Json(ToUtf8(*state.logPath)) : Json()},
                                              {"createdFolder", createdFolder}}))
            << "\n";
    } else if (on) {
        out << "the assembly binding log is on (HKLM\\" << ToUtf8(kFusionKey)
            << ": EnableLog, ForceLog and LogFailures = 1); logs go to " << Shown(folder)
            << "\nRestart Office to take it in, and `" KESTRANE_TOOL_NAME
               " fusionlog off` when done: it slows every .NET "
               "program.\n";
    } else {
        out << "the assembly binding log is off (HKLM\\" << ToUtf8(kFusionKey)
            << ": EnableLog, ForceLog and LogFailures = 0); the logs already written stay"
            << (state.logPath ? " in " + Shown(*state.logPath) : std::string()) << "\n";
    }
    return kExitOk;
}

}  // namespace

const Command& FusionLogCommand() {
    // The final `true` makes the word required, so the parser reports a missing one before
    // RunFusionLog is called; a wrong word is left for RunFusionLog to refuse.
    static const Command command = MakeCommand(
        {"fusionlog", "switch the .NET assembly binding log on or off (writes, needs administrator rights)",
         "Switches the .NET Framework's assembly binding log (Fusion) on or off:\n"
         "HKLM\\SOFTWARE\\Microsoft\\Fusion EnableLog, ForceLog and LogFailures = 1 and\n"
         "LogPath = the log folder (created when missing), or the three switches = 0.\n"
         "The log names every assembly a process looked for, where, and why it was not\n"
         "found: the way to find a missing or mismatched dependency of the add-in.\n"
         "The key is machine-wide: without administrator rights nothing is changed.",
         "Restart Office after switching. Switch it off when done: it slows every .NET\nprogram."},
        HostArgument::Word,
        {Value("path", "DIR", "with on: the log folder; default:\n%LOCALAPPDATA%\\" KESTRANE_COMPANY_NAME "\\FusionLog",
               &FusionLogOptions::path)},
        &RunFusionLog, {"on|off", "on or off", true});
    return command;
}

}  // namespace kestrane::diag
