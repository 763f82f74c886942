// `reenable HOST|all [--keep-enabled]`: undoes what Office did when it
// disabled the add-in, and nothing else.

#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"
#include "tools/kestrane-diag/commands/command.h"
#include "tools/kestrane-diag/commands/diag.h"
#include "tools/kestrane-diag/status/status_report.h"

namespace kestrane::diag {
namespace {

// Clears the marks Office leaves in the registry when it has stopped loading an add-in, and
// reports each change it makes. Reenable does the work for one host: it finds the bitness of
// Office and the registered DLL, reads the resiliency keys, and sends its writes through Delete
// and SetDword. Those two append to a shared HostResult, either a Change or an error, and return
// normally on failure, so one refused value does not stop the rest. RunReenable repeats this for
// the chosen hosts and turns the result into escaped text or JSON.
struct Change {
    std::string action;  // "deleted", "set"
    HKEY root;
    WString keyPath;
    RegistryView view;
    WString name;
    std::string before;  // as DescribeValue shows it; "" when there was none
    std::string after;
    std::string why;
};

// Changes and errors can both be filled for one host, since later steps still run after a refused
// one. Only errors make the host count as failed; a note does not.
struct HostResult {
    std::vector<Change> changes;
    std::vector<std::string> errors;
    std::vector<std::string> notes;  // what was not done, and why that is no failure
};

// The tool's own view is the unmarked case, so a suffix appears only when another view was
// written.
std::string ViewNote(RegistryView view) {
    return view == RegistryView::Own ? "" : std::string(" (") + ViewName(view) + " view)";
}

std::string Describe(const Change& change) {
    std::string text = change.action + " " + DisplayPath(change.root, change.keyPath) + ViewNote(change.view) + " " +
                       ToUtf8(change.name);
    // Only a "set" shows old and new data, with "(none)" for a value that did not exist. The old
    // data of a deleted value is left out of this text but stays in the Change for the JSON
    // output.
    if (change.action == "set")
        text += ": " + (change.before.empty() ? "(none)" : change.before) + " -> " + change.after;
    if (!change.why.empty()) text += " (" + change.why + ")";
    return text;
}

void Delete(HostResult& result, HKEY root, const WString& key, const WString& name, const std::string& why) {
    // Read before the delete, because the old data cannot be had afterwards. A failed read does
    // not stop the delete; it only leaves `before` empty.
    auto before = QueryValue(root, key, name.c_str());
    const LSTATUS status = DeleteValue(root, key, name.c_str());
    // Neither a change nor an error: the value is absent, which is the wanted state, but this run
    // did not remove it.
    if (status == ERROR_FILE_NOT_FOUND) return;  // gone meanwhile
    if (status != ERROR_SUCCESS) {
        result.errors.push_back("could not delete " + DisplayPath(root, key) + " " + ToUtf8(name) + ": " +
                                Win32ErrorText(status));
        return;
    }
    result.changes.push_back(
        {"deleted", root, key, RegistryView::Own, name, before ? DescribeValue(*before) : "", "", why});
}

void SetDword(HostResult& result, HKEY root, const WString& key, RegistryView view, const WChar* name, DWORD value,
              const std::string& why) {
    // Read in the same view as the write below, so that before and after describe the same value.
    auto before = QueryValue(root, key, name, view);
    const LSTATUS status = SetValue(root, key, name, REG_DWORD, DwordBytes(value), view);
    if (status != ERROR_SUCCESS) {
        std::string error = "could not write " + DisplayPath(root, key) + ViewNote(view) + " " + ToUtf8(name) + ": " +
                            Win32ErrorText(status);
        // The hint about elevation fits only the machine-wide root. Other failures, and a refusal
        // below HKEY_CURRENT_USER, are reported with the error text alone.
        if (status == ERROR_ACCESS_DENIED && root == HKEY_LOCAL_MACHINE)
            error += "; the machine-wide key needs administrator rights: run it from an elevated prompt";
        result.errors.push_back(error);
        return;
    }
    result.changes.push_back({"set", root, key, view, name, before ? DescribeValue(*before) : "",
                              DescribeValue({REG_DWORD, DwordBytes(value)}), why});
}

// The Office version keys to keep the add-in enabled in: those the user has,
// else the major version of the installed Office ("16.0").
std::vector<WString> KeepEnabledVersions(const std::vector<OfficeVersionEntry>& versions, const OfficeProduct& office) {
    std::vector<WString> names;
    for (const auto& version : versions) names.push_back(version.version);
    // The installed version is only a fallback: as soon as the user has one version key,
    // office.version is not looked at.
    if (!names.empty() || office.version.empty()) return names;
    const size_t firstDot = office.version.find('.');
    const size_t secondDot = firstDot == std::string::npos ? std::string::npos : office.version.find('.', firstDot + 1);
    const WString major = FromUtf8(office.version.substr(0, secondDot));
    // The text becomes part of a registry path, so a string that does not pass as an Office
    // version is dropped and the list stays empty.
    if (IsOfficeVersion(major)) names.push_back(major);
    return names;
}

// The first steps depend on each other: the bitness of Office gives the view, the view finds the
// registration, and the registration gives the DLL path that ReadResiliency receives. Without a
// registration that path is nullopt and the run goes on.
HostResult Reenable(const AddinSpec& host, bool keepEnabled) {
    HostResult result;
    const OfficeProduct office = DetectOffice(host);
    const RegistryView view = ViewOfBits(office.bits);
    const auto registration = FindRegistration(host, view);
    const std::optional<WString> modulePath =
        registration ? std::optional<WString>(registration->modulePath) : std::nullopt;
    const auto versions = ReadResiliency(host, modulePath);
    for (const auto& version : versions) {
        // Read afresh and decoded: only values that follow the layout and name
        // our DLL go; an unreadable value is never touched.
        const WString disabledKey = version.resiliencyKey + WIDE("\\DisabledItems");
        for (const auto& item : version.disabledItems)
            if (item.readable && item.namesAddin)
                Delete(result, HKEY_CURRENT_USER, disabledKey, item.valueName, "names " + ToUtf8(item.path));
        const WString crashingKey = version.resiliencyKey + WIDE("\\CrashingAddinList");
        // These entries carry no `readable` condition here; namesAddin alone decides.
        for (const auto& entry : version.crashingAddins)
            if (entry.namesAddin) Delete(result, HKEY_CURRENT_USER, crashingKey, entry.valueName, "the add-in's entry");
    }
    // Office's own stop after a failed load; the machine-wide key in Office's view.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        // On 64-bit Windows the Software branch of HKEY_LOCAL_MACHINE is split by bitness, so the
        // key must be taken from the view Office reads. The per-user Office key is shared, and the
        // tool's own view reaches it.
        const RegistryView keyView = root == HKEY_LOCAL_MACHINE ? view : RegistryView::Own;
        const WString key = OfficeAddinKey(host);
        auto value = QueryDword(root, key, WIDE("LoadBehavior"), keyView);
        // In LoadBehavior, 1 is the bit for "connected": 2 becomes 2 + 1 = 3 and 8 becomes 8 + 1 =
        // 9. A missing value equals neither number, and others, such as 0 or a correct 3, are left
        // alone. The value is read once per root, so at most one of the two lines writes.
        if (value == 2u) SetDword(result, root, key, keyView, WIDE("LoadBehavior"), 3, "load at startup again");
        if (value == 8u) SetDword(result, root, key, keyView, WIDE("LoadBehavior"), 9, "load on demand again");
    }
    if (keepEnabled) {
        const auto names = KeepEnabledVersions(versions, office);
        // Office writes its version key at its first start; before that there
        // is nothing it could disable, and nowhere to keep it enabled.
        if (names.empty())
            result.notes.push_back("--keep-enabled: no Office version has run for this user yet (no " +
                                   DisplayPath(HKEY_CURRENT_USER, kOfficeRoot) +
                                   "\\<version> key), so Office has disabled nothing; start " + ToUtf8(host.officeApp) +
                                   " once and run this again to keep the add-in enabled");
        for (const auto& name : names) {
            const WString key = ResiliencyKey(name, host) + WIDE("\\DoNotDisableAddinList");
            // Makes a second run quiet: a value that is already 1 is neither written nor listed as
            // a change. A missing value or another number is set to 1.
            if (QueryDword(HKEY_CURRENT_USER, key, host.progId) == 1u) continue;
            SetDword(result, HKEY_CURRENT_USER, key, RegistryView::Own, host.progId, 1,
                     "Office keeps the add-in enabled");
        }
    }
    return result;
}

struct ReenableOptions : CommonOptions {
    bool keepEnabled = false;
};

int RunReenable(const Command& command, const ReenableOptions& line, std::ostream& out, std::ostream& err) {
    auto hosts = HostsArgument(command, line, err);
    if (hosts.empty()) return kExitUsage;
    return ForEachHost(command, hosts, line, out, [&](const AddinSpec& host) {
        // Runs before the output format is looked at, so --json makes the same registry changes as
        // the text form.
        HostResult result = Reenable(host, line.keepEnabled);
        // Names and data come from the registry: shown escaped.
        for (const auto& error : result.errors) ReportError(command, HostTag(host) + ": " + Shown(error), err);
        const bool failed = !result.errors.empty();
        if (!line.json) {
            // A refused change is no "nothing to do": the errors above say what was not done.
            if (result.changes.empty() && !failed) out << HostTag(host) << ": nothing to re-enable\n";
            for (const auto& change : result.changes) out << HostTag(host) << ": " << Shown(Describe(change)) << "\n";
            for (const auto& note : result.notes) out << HostTag(host) << ": " << Shown(note) << "\n";
            return HostOutcome{Json::object(), failed};
        }
        Json changes = Json::array();
        for (const auto& change : result.changes)
            changes.push_back({{"action", change.action},
                               {"key", DisplayPath(change.root, change.keyPath)},
                               {"view", ViewName(change.view)},
                               {"name", ToUtf8(change.name)},
                               {"before", EmptyAsNull(change.before)},
                               {"after", EmptyAsNull(change.after)},
                               {"why", change.why}});
        // The texts go into the JSON as they are; Shown is applied only to what is printed as
        // plain text.
        Json errors = Json::array(), notes = Json::array();
        for (const auto& error : result.errors) errors.push_back(error);
        for (const auto& note : result.notes) notes.push_back(note);
        return HostOutcome{
            {{"changes", std::move(changes)}, {"errors", std::move(errors)}, {"notes", std::move(notes)}}, failed};
    });
}

}  // namespace

const Command& ReenableCommand() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Command command = MakeCommand(
        {"reenable", "undo Office's disabling of the add-in (writes)",
         "Undoes what Office did when it disabled the add-in for HOST, and nothing else:\n"
         "deletes the Resiliency\\DisabledItems values that name our DLL (decoded; a value\n"
         "that cannot be read is left alone) and the CrashingAddinList entries of the\n"
         "add-in, of every Office version; sets LoadBehavior 2 back to 3 and 8 back to\n"
         "9 (per user, and machine-wide where the rights allow); with --keep-enabled\n"
         "also writes DoNotDisableAddinList\\<ProgId> = 1. Prints each change.",
         "Start Office again afterwards. A failure that made Office disable the add-in\n"
         "will make it do so again: `" KESTRANE_TOOL_NAME " trace HOST` shows it."},
        HostArgument::OneOrAll,
        {Flag("keep-enabled", "also ask Office never to disable the add-in again", &ReenableOptions::keepEnabled)},
        &RunReenable);
    return command;
}

}  // namespace kestrane::diag
