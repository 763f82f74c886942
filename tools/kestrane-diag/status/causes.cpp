/*
 * Turns the facts gathered about an add-in's installation into a list of likely causes for its not
 * loading, each with an id, a severity, an explanation and a remedy. FindCauses handles one Office
 * application: it wraps the status in a CauseList, whose checks run one after another and append
 * to a shared list. FindMachineCauses does the same for facts that concern the whole machine, such
 * as the .NET Framework. Both sort by severity at the end, so the order of the checks decides the
 * order among equals. Several checks stay silent when another one already covers the same problem,
 * so a change to one condition can leave a gap or a duplicate elsewhere.
 */
#include "tools/kestrane-diag/status/causes.h"

#include <algorithm>
#include <map>

#include "diagnostics/trace_text.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/tool_paths.h"

namespace kestrane::diag {
namespace {

std::string Quoted(const WString& text) { return "\"" + ToUtf8(text) + "\""; }

std::string FileName(const WString& path) {
    // Either kind of slash separates: "C:\App\a.dll" gives "a.dll". A path without a separator
    // comes back whole, one that ends in a separator gives an empty name.
    const size_t separator = path.find_last_of(WIDE("\\/"));
    return ToUtf8(separator == WString::npos ? path : path.substr(separator + 1));
}

// LoadBehavior values with which Office does not load the add-in by itself.
bool KeepsItUnloaded(std::optional<DWORD> value) {
    // A missing value counts like 0. Values such as 3 (load at startup) and 9 (load on demand)
    // give false.
    return !value || *value == 0 || *value == 1 || *value == 2 || *value == 8;
}

// Only builds the command for the user to run. A 32-bit view ends it with "/f /reg:32"; with
// RegistryView::Own no switch is added and reg.exe uses its own default view.
std::string RegDelete(HKEY root, const WString& keyPath, RegistryView view) {
    std::string command = "reg delete \"" + DisplayPath(root, keyPath) + "\" /f";
    if (view == RegistryView::Bits32) command += " /reg:32";
    if (view == RegistryView::Bits64) command += " /reg:64";
    return command;
}

// Lower sorts first. A severity that is neither "blocking" nor "warning" ranks with the notes.
int Rank(const std::string& severity) { return severity == "blocking" ? 0 : severity == "warning" ? 1 : 2; }

// Blocking first, then warnings, then notes; the order within each stays.
void SortBySeverity(std::vector<Cause>& causes) {
    std::stable_sort(causes.begin(), causes.end(),
                     [](const Cause& a, const Cause& b) { return Rank(a.severity) < Rank(b.severity); });
}

class CauseList {
public:
    // status.host must not be null, and the status must outlive this object, which keeps
    // references to both.
    explicit CauseList(const HostStatus& status) : s_(status), host_(*status.host), tag_(HostTag(*status.host)) {}

    // Meant to be called once per object: the checks append to causes_, so a second call would
    // list everything twice.
    std::vector<Cause> Find() {
        NotRegistered();
        Installations();
        TaskPaneControl();
        Policies();
        Signature();
        DisabledItems();
        PerUserOverride();
        LoadBehavior();
        ClickToRunCopies();
        Bitness();
        MarkOfTheWebOnFiles();
        Crashing();
        Versions();
        SortBySeverity(causes_);
        return causes_;
    }

private:
    // An empty remedy means that there is nothing for the user to do.
    void Add(const char* id, const char* severity, std::string text, std::string remedy) {
        causes_.push_back({id, severity, std::move(text), std::move(remedy)});
    }

    // Nothing of the add-in in either registry view: the first thing to do,
    // whatever else is found.
    void NotRegistered() {
        // A class found only in the other registry view is left to Bitness, which can name the
        // right build to register with.
        if (s_.registration || s_.otherRegistration) return;
        Add("not_registered", "blocking",
            "The add-in is not registered for " + App() + ": no class " + ToUtf8(GuidToString(host_.clsid)) +
                " under HKCU or HKLM Software\\Classes names a DLL.",
            "run `" KESTRANE_TOOL_NAME " register " + tag_ +
                "` (or install the MSI), then `" KESTRANE_TOOL_NAME " enable " + tag_ + "`, start " + App() +
                " and run `" KESTRANE_TOOL_NAME " status " + tag_ + "` again.");
    }

    // A per-user and a per-machine installation of different releases: which
    // one runs depends on who starts Office and how. And a machine-wide
    // Addins key whose class only the current user has: every other user's
    // Office, and an elevated one, find no class.
    void Installations() {
        // Both warnings concern a class that Office finds under HKCU; a registration found
        // elsewhere hides nothing from other users.
        if (!s_.registration || s_.registration->root != HKEY_CURRENT_USER) return;
        const ClassRegistration& user = *s_.registration;
        if (const auto& machine = s_.machineRegistration) {
            const std::string userVersion = VersionOf(user), machineVersion = VersionOf(*machine);
            // An unreadable version proves no difference, so nothing is said. Two installations of
            // the same version are not reported either.
            if (userVersion.empty() || machineVersion.empty() || userVersion == machineVersion) return;
            Add("installations_differ", "warning",
                App() + " has two installations of different versions: per user in " +
                    ToUtf8(FolderOrEmpty(user.modulePath)) + " (" + userVersion + "), which Office loads, and per " +
                    "machine in " + ToUtf8(FolderOrEmpty(machine->modulePath)) + " (" + machineVersion +
                    "), which an elevated Office loads, since it ignores per-user classes.",
                "keep one: `" KESTRANE_TOOL_NAME " unregister " + tag_ +
                    "` (or uninstall the per-user MSI) leaves the per-machine installation for every user.");
            return;
        }
        // Reached only without a per-machine class. back() needs at least one entry, and the
        // machine's key is expected last; the root test drops any other.
        const auto& machineAddin = s_.loadBehavior.back();
        if (machineAddin.root != HKEY_LOCAL_MACHINE || !machineAddin.keyExists) return;
        Add("machine_addin_user_class", "warning",
            "Office's add-in key is registered for every user (" +
                DisplayPath(HKEY_LOCAL_MACHINE, machineAddin.keyPath) + "), but the class only for the current user (" +
                DisplayPath(HKEY_CURRENT_USER, user.keyPath) + "): other users' " + App() +
                ", and an elevated one, which ignores per-user classes, find no class.",
            "as an administrator, run `" KESTRANE_TOOL_NAME " register " + tag_ +
                " --machine` (or install the per-machine MSI).");
    }

    // Empty when the file's details or its version resource could not be read; callers take that
    // as unknown, not as a version.
    static std::string VersionOf(const ClassRegistration& r) {
        return r.pe && r.pe->version ? r.pe->version->fileVersion : "";
    }

    // Office creates the pane's control by its ProgId once the add-in runs:
    // a class it cannot find, or finds in another DLL, leaves the pane empty
    // or fills it with something else. Said only where the add-in's class is
    // registered in Office's view; else registering it is the remedy already.
    void TaskPaneControl() {
        // An empty s_.control gives nothing to check for this application.
        if (!s_.control || !s_.registration) return;
        const ControlRegistration& c = *s_.control;
        const std::string clsid = ToUtf8(GuidToString(c.control->clsid));
        const std::string progId = ToUtf8(c.control->progId);
        const std::string remedy = "run `" KESTRANE_TOOL_NAME " register " + tag_ +
                                   "` (or install the MSI again), then start " + App() + " again.";
        std::string missing;
        // The case where both are missing must come first, since the two later tests each look at
        // one half only. With the ProgId present and the class path absent, the last branch
        // applies.
        if (!c.progIdClsid && !c.modulePath)
            missing = "neither its ProgId " + progId + " nor its class " + clsid +
                      " is registered under HKCU or HKLM Software\\Classes";
        else if (!c.progIdClsid)
            missing = "Office creates it by its ProgId " + progId + ", and no HKCU or HKLM " + ToUtf8(c.progIdKeyPath) +
                      " names its class";
        else if (!c.modulePath) missing = "no class " + clsid + " under HKCU or HKLM Software\\Classes names a DLL";
        if (!missing.empty()) {
            Add("task_pane_control_not_registered", "warning",
                "The task pane control is not registered for " + App() + ": " + missing +
                    ", so the add-in loads but its task panes stay empty.",
                remedy);
            // Past this point progIdClsid and modulePath both hold a value, which the dereferences
            // below rely on. progIdRoot and classRoot must likewise be set whenever those are.
            return;
        }
        // Collects up to two mismatches, the ProgId naming another class and the class naming
        // another DLL, and joins them with "; " into one warning.
        std::string elsewhere;
        if (!c.progIdNamesControl)
            elsewhere = DisplayPath(*c.progIdRoot, c.progIdKeyPath) + " names " + ToUtf8(*c.progIdClsid) +
                        ", not the control's class " + clsid;
        // ControlInAddinsModule may give no answer, and then nothing is claimed; only a definite
        // false counts as another DLL.
        if (const auto sameModule = ControlInAddinsModule(c, s_.registration); sameModule && !*sameModule)
            elsewhere += (elsewhere.empty() ? "" : "; ") + DisplayPath(*c.classRoot, c.classKeyPath) + " names " +
                         ToUtf8(*c.modulePath) + ", not the add-in's " + ToUtf8(s_.registration->modulePath);
        if (elsewhere.empty()) return;
        Add("task_pane_control_elsewhere", "warning",
            "The task pane control of " + App() + " is registered elsewhere: " + elsewhere +
                ", so its task panes would not show this installation's control.",
            remedy);
    }

    std::string ProgId() const { return ToUtf8(host_.progId); }
    std::string App() const { return ToUtf8(host_.officeApp); }
    std::string Reenable() const { return std::string("run `" KESTRANE_TOOL_NAME " reenable ") + tag_ + "`"; }

    // Goes through the whole list, so the last matching setting wins. Callers dereference the
    // result without a test: whatever policyEffect says must have its setting in s_.policies.
    const PolicySetting* Policy(const char* kind, DWORD value) const {
        const PolicySetting* found = nullptr;
        for (const auto& setting : s_.policies)
            if (setting.kind == kind && setting.value == value) found = &setting;
        return found;
    }

    void Policies() {
        const PolicyEffect& effect = s_.policyEffect;
        // An empty optional is not equal to 0, so an add-in that no policy lists does not count as
        // blocked here. This test comes first because an explicit 0 blocks whether or not the list
        // is exclusive.
        if (effect.listed == 0u) {
            const PolicySetting* setting = Policy("addinlist", 0);
            Add("policy_blocked", "blocking",
                "A policy blocks the add-in: " + DisplayPath(setting->root, setting->keyPath) + " lists " + ProgId() +
                    " with 0 (always blocked).",
                "ask the administrator to set it to 1 (always enabled) or 2 (the user decides), or to remove it.");
        } else if (effect.restrictToList && (!effect.listed || (*effect.listed != 1 && *effect.listed != 2))) {
            // A listed value of 1 or 2 satisfies the restriction, so such an add-in falls through
            // to the note below even when restrictToList is set.
            const PolicySetting* setting = Policy("restricttolist", 1);
            Add("policy_not_listed", "blocking",
                "A policy lets only listed add-ins load (" + DisplayPath(setting->root, setting->keyPath) +
                    " restricttolist = 1), and " + ProgId() + " is not in Resiliency\\AddinList.",
                "ask the administrator to add " + ProgId() +
                    " to the list of managed add-ins with 1 (always enabled).");
        } else if (effect.listed == 1u || effect.listed == 2u) {
            // Only a note, without a remedy: the policy allows the add-in, but it explains why a
            // user's own setting may have no effect.
            const PolicySetting* setting = Policy("addinlist", *effect.listed);
            Add("policy_listed", "info",
                "A policy lists the add-in (" + DisplayPath(setting->root, setting->keyPath) + " " + ProgId() + " = " +
                    std::to_string(*effect.listed) + "): " + setting->effect + ".",
                "");
        }
    }

    void Signature() {
        // Without the DLL on disk there is no signature to judge, so the check needs the file as
        // well as the policy.
        if (!s_.policyEffect.requireSigned || !s_.registration || !s_.registration->moduleExists) return;
        const ClassRegistration& r = *s_.registration;
        const std::string how = s_.policyEffect.silentlyBlock
                                    ? "Office blocks it without telling the user (notbpromptunsignedaddin = 1)"
                                    : "Office disables it and says so in the Trust Bar";
        const std::string policy =
            "A policy requires add-ins signed by a Trusted Publisher (Security\\requireaddinsig = 1)";
        // Missing file details are treated like a missing signature. That test has to stand first,
        // because the later branches dereference r.pe.
        if (!r.pe || r.pe->signature.state == CodeSignature::State::Unsigned) {
            Add("unsigned_blocked", "blocking",
                policy + " and " + ToUtf8(r.modulePath) + " is not signed: " + how + ".",
                "install a signed " KESTRANE_WINDOWS_MODULE_FILE ", or ask the administrator to lift the policy.");
        } else if (r.pe->signature.state == CodeSignature::State::Unreadable) {
            // Shares its id with the unsigned case, since the effect is the same; only the text
            // and remedy tell them apart.
            Add("unsigned_blocked", "blocking",
                policy + " and the signature of " + ToUtf8(r.modulePath) + " cannot be read (" +
                    r.pe->signature.problem + "): " + how + ".",
                "install a correctly signed " KESTRANE_WINDOWS_MODULE_FILE
                ", or ask the administrator to lift the policy.");
        } else {
            // A warning rather than blocking: the signature is there, but whether Office accepts
            // its publisher is not known from these facts.
            Add("signed_policy", "warning",
                policy + "; " + ToUtf8(r.modulePath) + " is signed by " + r.pe->signature.subject +
                    ", whose certificate must be among the Trusted Publishers (not checked here).",
                "if the add-in stays disabled, add the signer's certificate to the Trusted Publishers.");
        }
    }

    void DisabledItems() {
        for (const auto& version : s_.officeVersions) {
            // These three start afresh for each Office version, so unreadable values are summed up
            // per version.
            size_t unreadable = 0;
            const DisabledItem* firstUnreadable = nullptr;
            bool mentions = false;
            // A readable item that names the add-in gives a cause of its own, so two such values
            // give two. Readable items that name neither the add-in nor mscoree are another
            // add-in's business and are passed over.
            for (const auto& item : version.disabledItems) {
                if (item.readable && item.namesAddin) {
                    Add("disabled_items", "blocking",
                        "Office disabled the add-in: Resiliency\\DisabledItems of Office " + ToUtf8(version.version) +
                            " names " + ToUtf8(item.path) + " (value " + Quoted(item.valueName) + ").",
                        Reenable() + ", then start " + App() + " again.");
                } else if (item.readable && item.namesMscoree) {
                    Add("mscoree_disabled", "info",
                        "Office disabled every managed add-in that has no shim of its own (DisabledItems of Office " +
                            ToUtf8(version.version) + " names " + ToUtf8(item.path) +
                            "); " KESTRANE_MODULE_STEM " loads through its own DLL and is not affected.",
                        "");
                } else if (!item.readable) {
                    ++unreadable;
                    // Kept as the example quoted in the summary. It points into the status, which
                    // does not change during the run.
                    if (!firstUnreadable) firstUnreadable = &item;
                    mentions |= item.mentionsAddin;
                }
            }
            // Adds the values that were not taken into the list: 2 unreadable items and 3 left out
            // are reported as 5.
            unreadable += version.disabledItemsLeftOut;
            // The text quotes one unreadable item, so values that were only left out, with none to
            // quote, give no cause.
            if (unreadable > 0 && firstUnreadable) {
                // An unreadable value that mentions the add-in may well be the one that disables
                // it, so it raises the note to a warning and adds a remedy. Otherwise nothing
                // points to this add-in.
                Add("disabled_items_unreadable", mentions ? "warning" : "info",
                    std::to_string(unreadable) + " DisabledItems value(s) of Office " + ToUtf8(version.version) +
                        " cannot be read and were left as they are (" + Quoted(firstUnreadable->valueName) + ": " +
                        firstUnreadable->problem + ")" +
                        (mentions ? "; one mentions " + LowerAscii(KESTRANE_WINDOWS_MODULE_FILE) : "") + ".",
                    mentions ? "check File > Options > Add-ins > Disabled Items in " + App() + "." : "");
            }
        }
    }

    void PerUserOverride() {
        // A per-user key matters here only if there is a machine-wide one for it to hide.
        if (!s_.perUserOverride || !s_.perUserOverride->machineKeyExists) return;
        // Dereferenced without a test: a per-user override must come with a LoadBehavior value.
        const DWORD value = *s_.perUserOverride->loadBehavior;
        // The value decides how bad it is: with 2 the add-in stays unloaded, which is blocking;
        // with 3 it still loads, so hiding the machine's key is only a warning.
        Add("per_user_override", KeepsItUnloaded(value) ? "blocking" : "warning",
            "A per-user key " + DisplayPath(HKEY_CURRENT_USER, OfficeAddinKey(host_)) + " holds only LoadBehavior " +
                std::to_string(value) + " and hides the machine-wide registration in HKLM.",
            "remove it: " + RegDelete(HKEY_CURRENT_USER, OfficeAddinKey(host_), RegistryView::Own));
    }

    // The value Office reads: the per-user key's, else the machine's.
    void LoadBehavior() {
        if (s_.perUserOverride && s_.perUserOverride->machineKeyExists) return;  // said above
        // The order of the entries matters: the per-user one has to come before the machine's, as
        // the first with a value decides. Entries without a value are passed over.
        for (const auto& entry : s_.loadBehavior) {
            if (!entry.value) continue;
            const std::string where = DisplayPath(entry.root, entry.keyPath);
            if (*entry.value == 2)
                Add("load_behavior_stopped", "blocking",
                    "Office stopped loading the add-in after it failed at startup (LoadBehavior 2 in " + where + ").",
                    "find the failure with `" KESTRANE_TOOL_NAME " trace " + tag_ + "`, then " + Reenable() +
                        " (it sets LoadBehavior back to 3).");
            else if (*entry.value == 8)
                Add("load_behavior_stopped_on_demand", "blocking",
                    "Office stopped loading the add-in after a failed on-demand load (LoadBehavior 8 in " + where +
                        ").",
                    "find the failure with `" KESTRANE_TOOL_NAME " trace " + tag_ + "`, then " + Reenable() +
                        " (it sets LoadBehavior back to 9).");
            // Leaves after the first value found, whatever it is. A 3 in the per-user key
            // therefore ends the search, and a 2 in the machine's key is not reported, since
            // Office does not read it.
            return;
        }
    }

    void ClickToRunCopies() {
        // Each stale copy gives its own cause, because each needs its own delete command.
        for (const auto& copy : s_.clickToRunCopies) {
            const std::string loadBehavior =
                copy.loadBehavior ? "LoadBehavior " + std::to_string(*copy.loadBehavior) : "no LoadBehavior";
            // A copy without LoadBehavior counts as keeping the add-in unloaded, so it is blocking
            // like a 0 or 2. The command carries the view the copy was found in, since in the
            // other view it would address a different key.
            Add("click_to_run_copy", KeepsItUnloaded(copy.loadBehavior) ? "blocking" : "warning",
                "Click-to-Run's virtual registry holds a stale copy of the add-in key (" +
                    DisplayPath(HKEY_LOCAL_MACHINE, copy.keyPath) + ", " + loadBehavior +
                    "), which Office reads in place of the real one.",
                "as an administrator, remove it: " + RegDelete(HKEY_LOCAL_MACHINE, copy.keyPath, copy.view));
        }
    }

    void Bitness() {
        const int bits = s_.office.bits;
        // 0 means that Office's bitness is unknown, and without it neither view nor DLL can be
        // called wrong.
        if (bits == 0) return;
        const std::string office = std::to_string(bits) + "-bit Office";
        const char* build = bits == 64 ? "win-x64" : "win-x86";
        if (!s_.registration) {
            // With no class in either view NotRegistered has already spoken.
            if (!s_.otherRegistration) return;
            const ClassRegistration& other = *s_.otherRegistration;
            Add("registered_in_other_view", "blocking",
                office + " reads the " + std::to_string(bits) +
                    "-bit registry view, where the class is not registered; it is registered only in the other view (" +
                    ToUtf8(other.modulePath) + ").",
                std::string("register with the " KESTRANE_TOOL_NAME ".exe of ") + build + " (beside the " +
                    std::to_string(bits) + "-bit " KESTRANE_WINDOWS_MODULE_FILE "): `" KESTRANE_TOOL_NAME " register " +
                    tag_ + "`.");
            return;
        }
        const ClassRegistration& r = *s_.registration;
        // Only a definite mismatch is reported. A file that could not be read, is not a PE or has
        // no known bitness gives nothing. With 64-bit Office and a 32-bit DLL, the cause names
        // both and asks for the win-x64 files.
        if (!r.image || r.image->format != "PE" || r.image->bits == 0 || r.image->bits == bits) return;
        Add("bitness_mismatch", "blocking",
            office + " cannot load " + ToUtf8(r.modulePath) + ": it is a " + std::to_string(r.image->bits) +
                "-bit DLL (" + r.image->machine + ").",
            std::string("install and register the ") + build +
                " files with the " KESTRANE_TOOL_NAME ".exe beside them.");
    }

    void MarkOfTheWebOnFiles() {
        // Without a listing of the installation folder there are no files to look at, so nothing
        // is said about marks.
        if (!s_.installation || !s_.installation->listed) return;
        std::vector<std::string> marked;
        int zone = 0;
        for (const auto& file : s_.installation->files) {
            // Files without a mark, or from a zone that does not block, are left out of both the
            // count and the names.
            if (!file.mark.zoneId || !IsBlockingZone(*file.mark.zoneId)) continue;
            marked.push_back(ToUtf8(file.name));
            // One message covers all marked files, so it shows the highest zone among them: 3 and
            // 4, if both block, are reported as 4.
            zone = std::max(zone, *file.mark.zoneId);
        }
        if (marked.empty()) return;
        std::string names;
        for (const auto& name : marked) names += (names.empty() ? "" : ", ") + name;
        Add("mark_of_the_web", "blocking",
            std::to_string(marked.size()) + " file(s) in " + ToUtf8(s_.installation->folder) +
                " carry the Mark of the Web (Zone.Identifier ZoneId " + std::to_string(zone) + ", " + ZoneName(zone) +
                "), so the .NET Framework refuses to load them (0x80131515): " + names + ".",
            "run `" KESTRANE_TOOL_NAME " unblock` (it removes the mark from the installation's files).");
    }

    void Crashing() {
        for (const auto& version : s_.officeVersions)
            for (const auto& entry : version.crashingAddins) {
                // The list can also hold other add-ins' entries. Each one that names this add-in
                // gives a cause, for every Office version that has it.
                if (!entry.namesAddin) continue;
                Add("crashing_addin", "warning",
                    "Office recorded a crash while the add-in was loading (Resiliency\\CrashingAddinList of Office " +
                        ToUtf8(version.version) + " holds " + Quoted(entry.valueName) +
                        "); at its next start it offers to disable the add-in.",
                    "find the crash with `" KESTRANE_TOOL_NAME " trace " + tag_ + "`; " + Reenable() +
                        " removes the entry.");
            }
    }

    // Our files beside each other come from one release and carry one
    // version. 0.0.0.0 is what a build without a version gives: no version.
    void Versions() {
        if (!s_.registration) return;
        const ClassRegistration& r = *s_.registration;
        std::vector<std::pair<std::string, std::string>> versions;
        // Files without a readable version are left out, so they cannot cause a difference by
        // themselves.
        auto add = [&](const WString& path, const std::optional<PeDetails>& pe) {
            if (pe && pe->version && pe->version->fileVersion != "0.0.0.0")
                versions.push_back({FileName(path), pe->version->fileVersion});
        };
        add(r.modulePath, r.pe);
        add(r.activationHelper.path, r.activationHelper.pe);
        add(r.managedAssembly.path, r.managedAssembly.pe);
        bool differ = false;
        // Comparing each with the first is enough: if all equal it, they equal one another. An
        // empty list does not enter the loop, so front() is not called on it, and a single version
        // cannot differ.
        for (const auto& entry : versions) differ |= entry.second != versions.front().second;
        if (!differ) return;
        std::string list;
        for (const auto& [name, version] : versions) list += (list.empty() ? "" : ", ") + name + " " + version;
        Add("versions_differ", "warning", "The files beside each other carry different versions: " + list + ".",
            "install all files from one release.");
    }

    // Both references point into the caller's data; nothing here changes it.
    const HostStatus& s_;
    const AddinSpec& host_;
    // Names this application in the suggested commands that take one, such as register, trace and
    // reenable.
    const std::string tag_;
    std::vector<Cause> causes_;
};

}  // namespace

// The temporary lives until Find has returned its own copy of the list, so nothing returned refers
// to it.
std::vector<Cause> FindCauses(const HostStatus& status) { return CauseList(status).Find(); }

std::vector<Cause> FindMachineCauses(const MachineFacts& machine, const StatusOptions& options, bool runtimeRan) {
    std::vector<Cause> causes;
    const std::string needs = "the add-in needs " + options.minimumDotNet;
    // missing and tooOld cannot both be true, and the release is dereferenced only after missing
    // has been ruled out.
    const bool missing = !machine.dotNetRelease;
    const bool tooOld = !missing && *machine.dotNetRelease < options.minimumRelease;
    // Has no full stop, because the branches below continue the sentence in different ways. When
    // the installed release is new enough, the text is built but not used.
    const std::string found =
        missing ? "No .NET Framework 4.5 or later is installed (HKLM\\Software\\Microsoft\\NET Framework "
                  "Setup\\NDP\\v4\\Full has no Release value)"
                : ".NET Framework " + DotNetName(*machine.dotNetRelease) + " (release " +
                      std::to_string(*machine.dotNetRelease) + ") is older than the " + options.minimumDotNet +
                      " the add-in needs";
    if ((missing || tooOld) && runtimeRan) {
        // The registry is not the runtime: a start that got through
        // activation proves one runs the add-in here.
        causes.push_back({missing ? "dotnet_missing" : "dotnet_too_old", "info",
                          found +
                              ", but the add-in's latest activation succeeded, so a runtime that runs it is "
                              "present (" +
                              needs + ").",
                          ""});
    } else if (missing || tooOld) {
        std::string remedy = "install .NET Framework " + options.minimumDotNet + " or later.";
        // Where 4.8.1 cannot be installed, installing it is no remedy.
        const auto without481 = WindowsWithout481(machine.windows);
        // Applies only if the add-in needs 4.8.1 or later; for a lower minimum the plain remedy
        // still works on such a Windows. DotNetMinimumRelease must know "4.8.1", as its result is
        // dereferenced.
        if (without481 && options.minimumRelease >= *DotNetMinimumRelease("4.8.1"))
            remedy = ".NET Framework 4.8.1 cannot be installed on " + *without481 +
                     "; 4.8 is the newest there. Install 4.8 and ask the add-in's vendor for a build that runs on it "
                     "(`" KESTRANE_TOOL_NAME
                     " status --min-dotnet 4.8` then checks against it), or move to Windows 10 21H2, "
                     "Windows 11 or Windows Server 2022 or later.";
        // The text for an old release already names the minimum, so the needed version is added
        // only when none was found.
        causes.push_back({missing ? "dotnet_missing" : "dotnet_too_old", "blocking",
                          missing ? found + "; " + needs + "." : found + ".", remedy});
    }
    // Independent of the .NET result: it tells which build to install, not that something is
    // broken.
    if (machine.windows.IsArm64())
        causes.push_back({"arm64_windows", "info",
                          "This is Windows on Arm64: Office there runs as 64-bit and loads x64 add-ins under "
                          "emulation, and 32-bit Office is not supported.",
                          "install the x64 " KESTRANE_MODULE_STEM
                          " (the win-x64 files or the -x64 MSI), never the x86 one."});
    const FusionLogState& fusion = machine.fusionLog;
    // A missing logPath means that the log goes to the default folder, not that it is off.
    if (fusion.on)
        causes.push_back({"fusion_log_on", "info",
                          "The .NET assembly binding log is on; it writes to " +
                              (fusion.logPath ? ToUtf8(*fusion.logPath) : std::string("the default folder")) + ".",
                          "`" KESTRANE_TOOL_NAME " fusionlog off` when done: the log slows every .NET program."});
    // Keeps the same order as FindCauses, so a check added above may append its cause anywhere.
    SortBySeverity(causes);
    return causes;
}

}  // namespace kestrane::diag
