// `register [HOST|all] [--dll PATH] [--reg-file FILE] [--machine]`: per-user
// registration, no administrator rights needed, or with --machine for every
// user of the machine, which needs them.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/regedit_format.h"
#include "registration/registration_plan.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/office/registration_writer.h"
#include "tools/kestrane-diag/readers/binary_image.h"

namespace kestrane::diag {
namespace {

void WarnAboutModule(const Command& command, const WString& modulePath, std::ostream& err) {
    auto image = InspectBinary(modulePath);
    if (!image || !image->isLibrary) {
        ReportError(command, "warning: " + Shown(modulePath) + " is not a PE or ELF library", err);
    } else if (!LoadableHere(*image)) {
        ReportError(command,
                    "warning: " + Shown(modulePath) + ": " + WhyNotLoadableHere(*image) +
                        "; Office of the DLL's bitness reads the registry view that tool writes",
                    err);
    }
}

// Why this machine's registry must not name `modulePath`: a module of the
// other platform's format, which nothing here could load. "" when it may.
std::string ForeignModuleRefusal(const WString& modulePath) {
    auto image = InspectBinary(modulePath);
    // A file that cannot be inspected or has an unknown format is not refused here. It goes on to
    // WarnAboutModule, which warns without stopping the command.
    if (!image || image->format == "unknown" || image->format == NativeModuleFormat()) return "";
    return Shown(modulePath) + " cannot be registered here: " + WhyNotLoadableHere(*image) +
           ". To register it for another machine, write a .reg with --reg-file FILE.";
}

// Why `file` must not be written, or empty. The live registry file holds the
// user's keys and the trace; another file is replaced only when asked to.
std::string RegFileRefusal(const std::string& file, bool force) {
    // Passing an error_code makes the filesystem checks return false on a failure instead of
    // throwing.
    std::error_code error;
    const std::filesystem::path target = FileSystemPath(AbsolutePath(file));
    // Compares the files themselves and not their spelling, so a link or another path to the live
    // registry file is caught too. It comes before the look at `force`, so --force cannot override
    // it. An unset or empty variable skips the check.
    if (const char* live = std::getenv("KESTRANE_REGISTRY_FILE"); live != nullptr && *live != '\0' &&
                                                                  std::filesystem::exists(target, error) &&
                                                                  std::filesystem::equivalent(target, live, error))
        return Shown(file) +
               " is the registry file this tool reads and writes (KESTRANE_REGISTRY_FILE); "
               "writing the .reg over it would lose its keys";
    // symlink_status looks at the link and not at its target, so a link that points nowhere still
    // counts as an existing file and needs --force.
    if (!force && std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return Shown(file) + " exists; give --force to replace it";
    return "";
}

// A path written for a Windows machine ("C:\..." or "\\server\..."), which
// is absolute wherever the tool runs.
bool IsWindowsAbsolute(const std::string& path) {
    // Three characters are needed because the separator counts: "C:\x" and "C:/x" pass, while
    // "C:x" is relative to the current folder of that drive and does not.
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // for two backslashes.
    return drive || path.rfind("\\\\", 0) == 0;
}

// The path as given when it is absolute for Windows, else made absolute here.
WString GivenPath(const std::string& argument) {
    // On Linux a path such as "C:\x" has the form of a relative name, so it must not go through
    // AbsolutePath.
    return IsWindowsAbsolute(argument) ? FromUtf8(argument) : AbsolutePath(argument);
}

// DIR\Kestrane.dll: with a Windows folder, the Windows name and separator.
WString ModuleIn(const std::string& folder) {
    if (!IsWindowsAbsolute(folder)) return JoinPath(AbsolutePath(folder), ModuleFileName());
    // Trailing separators are removed first so that exactly one stands before the file name:
    // "C:\Apps\" becomes "C:\Apps" and then "C:\Apps\Kestrane.dll". A bare "C:\" shrinks to "C:"
    // and gets its backslash back in the last step.
    WString path = FromUtf8(folder);
    while (!path.empty() && (path.back() == WIDE('\\') || path.back() == WIDE('/'))) path.pop_back();
    return path + WIDE_TEXT("\\" KESTRANE_WINDOWS_MODULE_FILE);
}

bool WriteRegFile(const std::string& file, const RegistrationTarget& target, const std::vector<PlannedValue>& values) {
    std::vector<regedit::Section> sections;
    for (const auto& planned : values) {
        // A .reg file has no registry view, so the view must be spelled out in the key path
        // itself.
        const WString keyPath = StoredKeyPath(target, planned.keyPath);
        // Compares with the last section only, so values share a section when their key follows
        // directly. A key that comes back later opens a second section with the same path.
        if (sections.empty() || sections.back().keyPath != keyPath) sections.push_back({keyPath, {}});
        sections.back().values.push_back({planned.name, planned.value.type, planned.value.bytes});
    }
    // With --force a link may stand at the name: it is replaced, never written through.
    return ReplaceFileContents(AbsolutePath(file), regedit::EncodeUtf16LeWithBom(regedit::FormatRegText(sections)));
}

struct RegisterOptions : CommonOptions {
    // An empty optional means the option was not given, which RunRegister tells apart from any
    // path the user typed.
    std::optional<std::string> dll;
    std::optional<std::string> installDir;
    std::optional<std::string> regFile;
    bool force = false;
    bool machine = false;
};

// One host's values as the write left them: each written or already so, and
// the failure that stopped it.
struct HostWrite {
    const AddinSpec* host = nullptr;
    Json written = Json::array();
    Json unchanged = Json::array();
    // Text form of the values written. Unlike `written`, it is not emptied after a rollback;
    // RunRegister prints it only when there is no machine-wide failure.
    std::vector<std::string> lines;
    std::string error;
};

Json ValueJson(const RegistrationTarget& target, const PlannedValue& planned) {
    // The key is given without its view; the view stands once, in the scope fields RunRegister
    // passes along.
    return {{"key", std::string(RootAbbreviation(target)) + "\\" + ToUtf8(planned.keyPath)},
            {"name", ToUtf8(planned.name)},
            {"value", DescribeValue(planned.value)}};
}

// Writes the host's values that are not already as planned, each remembered
// first in `undo` when there is one; stops at the first failure.
HostWrite WriteHost(const RegistrationTarget& target, const AddinSpec& host, const WString& modulePath,
                    RegistrationUndo* undo) {
    HostWrite result;
    result.host = &host;
    const RegistryView view = ViewOf(target);
    for (const auto& planned : RegistrationValues(host, modulePath)) {
        // A value already as planned is left alone and said to be so.
        const auto current = QueryValue(target.root, planned.keyPath, planned.name.c_str(), view);
        // Both type and bytes must match. The same path stored as REG_SZ where REG_EXPAND_SZ is
        // planned counts as different and is written again, and so is a missing value.
        if (current && current->type == planned.value.type && current->bytes == planned.value.bytes) {
            result.unchanged.push_back(ValueJson(target, planned));
            continue;
        }
        // Must come before SetValue, which overwrites what the undo has to restore. Values skipped
        // above are never remembered, so a rollback leaves them alone.
        if (undo) undo->Remember(planned);
        const LSTATUS status =
            SetValue(target.root, planned.keyPath, planned.name.c_str(), planned.value.type, planned.value.bytes, view);
        if (status != ERROR_SUCCESS) {
            result.error = "could not write " + ValueLabel(target, planned) + ": " + Win32ErrorText(status);
            // What this host has written so far stays in the registry and in the result. Taking it
            // back is up to the caller: WriteForEveryUser does so, while the per-user path tells
            // the user how to remove it.
            break;
        }
        result.lines.push_back("  " + Shown(ValueLabel(target, planned)));
        result.written.push_back(ValueJson(target, planned));
    }
    return result;
}

constexpr char kNeedsAdministrator[] =
    "registering for every user needs administrator rights: run it again from a Command Prompt started with "
    "\"Run as administrator\" (per user, no rights are needed: leave out --machine)";

// Per machine, every host's values or none: refused before the first write
// when a key cannot be written, and taken back when a write fails part way.
// Empty on success, else what to tell the user.
std::string WriteForEveryUser(const RegistrationTarget& target, const std::vector<const AddinSpec*>& hosts,
                              const WString& modulePath, std::vector<HostWrite>& writes) {
    // Gathers the values of all hosts first, so that a key refused for the last host is found
    // before the first host is written.
    std::vector<PlannedValue> all;
    for (const AddinSpec* host : hosts)
        for (auto& planned : RegistrationValues(*host, modulePath)) all.push_back(std::move(planned));
    // Returning from this block leaves `writes` empty. RunRegister relies on that to tell a
    // refusal before any write from a failure part way.
    if (const auto refusal = FindWriteRefusal(target, all)) {
        const std::string where = DisplayPath(target.root, refusal->keyPath) + " (" + ViewName(ViewOf(target)) +
                                  " view) cannot be written: " + Win32ErrorText(refusal->status);
        if (refusal->status == ERROR_ACCESS_DENIED)
            return std::string(kNeedsAdministrator) + "; " + where + ". Nothing was changed.";
        return where + ". Nothing was changed.";
    }
    // One undo serves all hosts: if the second host fails, the values of the first are taken back
    // as well. It must therefore live outside the loop.
    RegistrationUndo undo(target);
    for (const AddinSpec* host : hosts) {
        writes.push_back(WriteHost(target, *host, modulePath, &undo));
        HostWrite& write = writes.back();
        if (write.error.empty()) continue;
        const LSTATUS undone = undo.RollBack();
        // The rollback covers the earlier hosts too, so their lists are emptied along with that of
        // the failed host.
        for (HostWrite& each : writes) each.written = Json::array();
        std::string text = write.error;
        // WriteHost hands back only text, not the status, so the advice about administrator rights
        // depends on this exact phrase in the output of Win32ErrorText. A change of wording there
        // must be followed here.
        if (text.find("(access denied)") != std::string::npos) text = std::string(kNeedsAdministrator) + "; " + text;
        // The two endings differ in what the user has to do: after a failed rollback values may
        // remain, so the text names the command that removes them.
        if (undone != ERROR_SUCCESS)
            return text + "; putting back what was written failed too (" + Win32ErrorText(undone) +
                   "): run `" KESTRANE_TOOL_NAME " unregister --machine` as an administrator to remove it";
        return text + ". What was written is taken back; nothing was changed.";
    }
    return "";
}

int RunRegister(const Command& command, const RegisterOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    // The two options are alternatives, and the choice of path below would silently prefer --dll,
    // so giving both is a usage error.
    if (line.dll && line.installDir)
        return UsageError(command, "--dll and --install-dir both name the DLL; give one", err);
    const WString modulePath = line.dll          ? GivenPath(*line.dll)
                               : line.installDir ? ModuleIn(*line.installDir)
                                                 : DefaultModulePath();
    // A .reg file is built for the machine it is imported on, often before
    // the files are there; the registry of this machine must name a file
    // that is here.
    const bool exists = FileExists(modulePath);
    // A missing DLL is accepted only together with --reg-file. When the file does exist, this is
    // false even for a .reg, and the file is inspected like any other.
    const bool forAnotherMachine = line.regFile && !exists;
    if (!exists && !forAnotherMachine) {
        ReportError(command,
                    "the COM server " + Shown(modulePath) + " does not exist" +
                        (line.dll || line.installDir ? "" : " (name it with --dll PATH)"),
                    err);
        return kExitFailed;
    }
    // Applies to the live registry only. With --reg-file a module of the other platform gets
    // through, and WarnAboutModule may still comment on it.
    if (exists && !line.regFile) {
        if (const std::string refusal = ForeignModuleRefusal(modulePath); !refusal.empty()) {
            ReportError(command, refusal, err);
            return kExitFailed;
        }
    }
    if (exists) WarnAboutModule(command, modulePath, err);
    const bool json = line.json;

    bool bitsGuessed = false;
    // MachineTargetFor receives bitsGuessed to fill in; on the per-user path it stays false. The
    // target must be known before the values are written, since it fixes both root and view.
    const RegistrationTarget target = line.machine ? MachineTargetFor(modulePath, bitsGuessed) : PerUserTarget();
    // Used by the .reg branch only, for the file and for the count it reports. The live branch
    // asks RegistrationValues again, host by host.
    std::vector<PlannedValue> all;
    for (const AddinSpec* host : hosts)
        for (auto& planned : RegistrationValues(*host, modulePath)) all.push_back(std::move(planned));
    // These fields describe the whole run, not one host. The view is null for a per-user
    // registration.
    Json scope = {{"dll", ToUtf8(modulePath)},
                  {"scope", line.machine ? "machine" : "user"},
                  {"root", RootAbbreviation(target)},
                  {"view", line.machine ? Json(ViewName(ViewOf(target))) : Json()}};

    // This branch ends the command by itself: each path through it returns, so the live writes
    // further down are not reached.
    if (auto file = line.regFile) {
        // Checked before WriteRegFile, which replaces whatever stands at the name without asking.
        if (const std::string refusal = RegFileRefusal(*file, line.force); !refusal.empty()) {
            ReportError(command, refusal, err);
            return kExitFailed;
        }
        if (!WriteRegFile(*file, target, all)) {
            ReportError(command, "could not write " + Shown(*file), err);
            return kExitFailed;
        }
        if (json) {
            Json fields = scope;
            fields["dllExists"] = exists;
            fields["regFile"] = *file;
            fields["values"] = all.size();
            out << DumpJson(CommandJson(command, std::move(fields))) << "\n";
        } else {
            out << "wrote " << all.size() << " value(s) to " << Shown(*file)
                << " (UTF-16LE, as regedit saves); the registry"
                << " is unchanged.\n";
            if (forAnotherMachine)
                out << "note: " << Shown(modulePath) << " does not exist on this machine; the file names it as given, "
                    << "for the machine it is imported on.\n";
            if (HoldsEnvironmentVariable(modulePath))
                out << "note: the path holds environment variables; it is written as REG_EXPAND_SZ, which COM expands "
                       "when it loads the DLL.\n";
            // Matters only for a machine-wide file, where the bitness decides which keys the file
            // names. A per-user file leaves that to the regedit that imports it, as the next hint
            // says.
            if (line.machine && bitsGuessed)
                out << "note: the DLL's bitness cannot be read here, so the keys are those of this tool's bitness ("
                    << ViewName(ViewOf(target)) << "); name a DLL of the other bitness with --dll to change that.\n";
            if (!line.machine)
                out << "Import it with the regedit of Office's bitness (32-bit Office on 64-bit Windows: "
                       "%windir%\\SysWOW64\\regedit.exe).\n";
            else if (target.viewBits == 32)
                out << "The keys are those of the 32-bit view of 64-bit Windows "
                       "(Software\\Classes\\Wow6432Node\\CLSID, "
                       "Software\\Wow6432Node\\Microsoft\\Office), for 32-bit Office; import it as an administrator "
                       "with regedit or `reg import`.\n";
            else
                out << "The keys are those of the 64-bit view, for 64-bit Office; import it as an administrator with "
                       "%windir%\\regedit.exe or `reg import ... /reg:64`.\n";
        }
        return kExitOk;
    }

    // Holds one entry per host that was attempted, in the order of `hosts`. `failure` is set on
    // the machine-wide path only; per-user errors stay in the entry of their host.
    std::vector<HostWrite> writes;
    std::string failure;
    if (line.machine) {
        failure = WriteForEveryUser(target, hosts, modulePath, writes);
        // Nothing was attempted, so a single error covers all hosts and no output per host
        // follows. After a rollback the list is not empty, and the run goes on to report each
        // host.
        if (writes.empty()) {
            ReportError(command, failure, err);
            return kExitFailed;
        }
    } else {
        // Hosts are independent here: an error ends the writing for that host, and the loop still
        // goes on to the next. No undo is passed, so a partial registration stays and the message
        // names the command that removes it.
        for (const AddinSpec* host : hosts) {
            writes.push_back(WriteHost(target, *host, modulePath, nullptr));
            if (!writes.back().error.empty())
                writes.back().error +=
                    "; `" KESTRANE_TOOL_NAME " unregister " + HostTag(*host) + "` removes what was written";
        }
    }

    // Pairs the hosts with `writes` by position, so ForEachHost must visit them in the order they
    // were written. With three hosts and a failure in the second, `writes` has two entries; the
    // third host finds next == 2 and is reported as not written.
    size_t next = 0;
    const int code = ForEachHost(
        command, hosts, line, out,
        [&](const AddinSpec& host) {
            if (next >= writes.size()) {
                // Per machine, the hosts after a failed one are not written at all.
                return HostOutcome{{{"written", Json::array()},
                                    {"unchanged", Json::array()},
                                    {"error", "not written: an earlier host failed"}},
                                   true};
            }
            // Taken by reference because its JSON arrays are moved out at the end; each entry is
            // used once.
            HostWrite& write = writes[next++];
            // A machine-wide failure marks every host as failed, also one whose own writes went
            // well, because those were rolled back.
            const bool failed = !write.error.empty() || !failure.empty();
            if (!json) {
                // With nothing written and no failure, all planned values were in place already,
                // so the host gets one line with their count.
                if (write.written.empty() && write.lines.empty() && !failed) {
                    out << HostTag(host) << ": already registered: " << Shown(modulePath) << " " << ScopeWords(target)
                        << ", " << write.unchanged.size() << " value(s) unchanged\n";
                } else if (failure.empty()) {
                    // Also printed for a per-user host that failed part way: the lines then list
                    // what was written before the error.
                    out << HostTag(host) << ": registering " << Shown(modulePath) << " " << ScopeWords(target) << "\n";
                    for (const auto& text : write.lines) out << text << "\n";
                    if (!write.unchanged.empty())
                        out << "  (" << write.unchanged.size() << " value(s) already so, unchanged)\n";
                }
            }
            // On the machine-wide path only the host that hit the error has its own text, so the
            // full failure message, with the outcome of the rollback, is printed once and not for
            // each host.
            if (!write.error.empty()) ReportError(command, Shown(line.machine ? failure : write.error), err);
            // In the JSON each attempted host of a failed machine-wide run carries the common
            // failure text. Otherwise the host's own error is given, or null when there is none.
            return HostOutcome{{{"written", std::move(write.written)},
                                {"unchanged", std::move(write.unchanged)},
                                {"error", EmptyAsNull(line.machine && failed ? failure : write.error)}},
                               failed};
        },
        scope);
    return code;
}

// The keys `register` writes; the task pane control's only in a product
// whose hosts have one.
std::string RegisterDescription() {
    std::string text =
        "Registers the COM server for HOST (default: all hosts) below HKEY_CURRENT_USER,\n"
        "so no administrator rights are needed, or with --machine below\n"
        "HKEY_LOCAL_MACHINE for every user, which needs them:\n"
        "  Software\\Classes\\CLSID\\{clsid}                 @ = friendly name\n"
        "  Software\\Classes\\CLSID\\{clsid}\\InprocServer32  @ = the DLL, ThreadingModel = Apartment\n"
        "  Software\\Classes\\CLSID\\{clsid}\\ProgID          @ = ProgId\n"
        "  Software\\Classes\\<ProgId>\\CLSID                @ = {clsid}\n"
        "  Software\\Microsoft\\Office\\<App>\\Addins\\<ProgId> FriendlyName, Description, LoadBehavior = 3";
    // Collects the host tags with ", " between them, and none before the first. If it stays empty,
    // the paragraph about the task pane control is left out.
    std::string withPanes;
    for (const AddinSpec* host : kAllHosts)
        if (HasTaskPanes(*host)) withPanes += (withPanes.empty() ? "" : ", ") + HostTag(*host);
    if (!withPanes.empty())
        text += "\n" + Wrapped("The task pane control of " + withPanes +
                               " gets the same four class keys, with its own CLSID and ProgId and the same DLL "
                               "(Office creates it by its ProgId), and no Addins key.");
    return text;
}

}  // namespace

const Command& RegisterCommand() {
    // Static and declared before the command, because the command is built from its c_str(): the
    // text must exist first and last as long as the pointer may be used.
    static const std::string description = RegisterDescription();
    static const Command command = MakeCommand(
        {"register", "register the add-in for the current user, or with --machine for every user (writes)",
         description.c_str(),
         "On 64-bit Windows the class key has a 32-bit and a 64-bit view: run the\n" KESTRANE_TOOL_NAME
         ".exe of Office's bitness (the one beside the matching " KESTRANE_WINDOWS_MODULE_FILE ").\n"
         "With --machine the view is the DLL's, whichever tool writes it."},
        HostArgument::OneOrAllByDefault,
        {Value("dll", "PATH",
               "the COM server; default: " KESTRANE_WINDOWS_MODULE_FILE " (" KESTRANE_LINUX_MODULE_FILE " on\n"
               "Linux) beside this program. It must exist, except for\n"
               "--reg-file: a .reg may name a path of the machine it is\n"
               "imported on (C:\\Users\\%USERNAME%\\...)",
               &RegisterOptions::dll),
         Value("install-dir", "DIR", "the folder of the COM server instead: DIR\\" KESTRANE_WINDOWS_MODULE_FILE,
               &RegisterOptions::installDir),
         Value("reg-file", "FILE",
               "write the same as a .reg file (UTF-16LE, as regedit saves)\n"
               "and leave the registry alone; an existing FILE is kept\n"
               "unless --force is given",
               &RegisterOptions::regFile),
         Flag("force", "with --reg-file: replace an existing FILE", &RegisterOptions::force),
         Flag("machine",
              "register for every user of this machine, below HKEY_LOCAL_MACHINE,\n"
              "in the registry view of the DLL's bitness (needs administrator\n"
              "rights; all or nothing). With --reg-file, a .reg has no view: a\n"
              "32-bit DLL's keys are written below Software\\Classes\\Wow6432Node\\CLSID\n"
              "and Software\\Wow6432Node\\Microsoft\\Office, as 64-bit Windows keeps\n"
              "them. The diagnostics switch stays per user (`enable`)",
              &RegisterOptions::machine)},
        &RunRegister);
    return command;
}

}  // namespace kestrane::diag
