#pragma once
// Everything `status` reports about one host, read from the registry and
// the file system; nothing is written.

#include <optional>
#include <string>
#include <vector>

#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/office/machine_facts.h"
#include "tools/kestrane-diag/office/office_install.h"
#include "tools/kestrane-diag/office/registry_access.h"
#include "tools/kestrane-diag/office/resiliency.h"
#include "tools/kestrane-diag/readers/binary_image.h"
#include "tools/kestrane-diag/readers/installation_files.h"
#include "tools/kestrane-diag/status/verdict.h"

namespace kestrane::diag {

struct FileBeside {
    WString path;
    bool exists = false;
    std::optional<PeDetails> pe;  // for a PE file
    MarkOfTheWeb mark;
};

struct ClassRegistration {
    HKEY root;
    WString keyPath;  // ...\CLSID\{clsid}\InprocServer32
    RegistryView view = RegistryView::Own;
    WString modulePath;
    std::optional<WString> threadingModel;
    bool moduleExists = false;
    std::optional<BinaryImage> image;
    std::optional<PeDetails> pe;
    MarkOfTheWeb mark;
    bool matchesProcess = false;  // a library of this process's bitness
    FileBeside managedAssembly;
    FileBeside activationHelper;
};

// A host's task pane control as COM finds it when Office asks for it by its
// ProgId: the ProgId's class, then that class's DLL, each HKCU's, else HKLM's.
struct ControlRegistration {
    const TaskPaneControlSpec* control = nullptr;
    RegistryView view = RegistryView::Own;
    WString progIdKeyPath;  // Software\Classes\<ProgId>\CLSID
    std::optional<HKEY> progIdRoot;
    std::optional<WString> progIdClsid;  // what the ProgId names
    bool progIdNamesControl = false;     // the control's own class
    WString classKeyPath;                // ...\CLSID\{control clsid}\InprocServer32
    std::optional<HKEY> classRoot;
    std::optional<WString> modulePath;  // variables expanded, as COM expands them
    std::optional<WString> threadingModel;
    bool moduleExists = false;
};

struct LoadBehaviorEntry {
    HKEY root;
    WString keyPath;
    RegistryView view = RegistryView::Own;
    bool keyExists = false;
    std::optional<DWORD> value;
};

struct SnapshotEntry {
    const WChar* name;
    std::optional<WString> text;

    // The text read as a result code ("0x80070002"); none for another text.
    std::optional<HRESULT> Code() const;
};

// What to judge against, from the command line.
struct StatusOptions {
    std::string minimumDotNet = kDefaultMinimumDotNet;
    DWORD minimumRelease = 533320;
    // With it, the version, SHA-256 and signature of every installed file,
    // each read once however many hosts list it.
    FileDetailCache* fileDetails = nullptr;
};

struct HostStatus {
    const AddinSpec* host = nullptr;
    bool switchOn = false;
    std::optional<RegistryValue> switchValue;
    std::vector<SnapshotEntry> snapshot;
    Verdict traceVerdict;  // from the latest step alone
    LatestStep latestStep;
    bool activationSucceeded = false;  // in the latest attempt of the history
    Verdict verdict;                   // with the causes below and the machine's taken in
    OfficeProduct office;
    RegistryView officeView = RegistryView::Own;         // the view Office reads
    std::optional<ClassRegistration> registration;       // in Office's view
    std::optional<ClassRegistration> otherRegistration;  // in the other view, when Office's bitness is known
    // HKLM's class in Office's view when `registration` is HKCU's: the
    // per-machine installation that a normal Office passes over and an
    // elevated one, which ignores per-user classes, loads.
    std::optional<ClassRegistration> machineRegistration;
    std::optional<ControlRegistration> control;   // in Office's view; none for a host without panes
    std::vector<LoadBehaviorEntry> loadBehavior;  // HKCU, then HKLM
    std::optional<PerUserOverride> perUserOverride;
    std::vector<ClickToRunCopy> clickToRunCopies;
    std::vector<OfficeVersionEntry> officeVersions;
    std::vector<PolicySetting> policies;
    PolicyEffect policyEffect;
    std::optional<InstallationListing> installation;  // the registered DLL's folder
    std::vector<Cause> causes;
};

// What `status` reports: the machine's causes, said once, and each host's.
struct StatusReport {
    std::vector<Cause> machineCauses;
    std::vector<HostStatus> hosts;
};

// Every host's status, then the machine's causes in the light of all of
// them (a start that got through activation anywhere proves the runtime
// runs), then each host's verdict.
StatusReport GatherStatus(const std::vector<const AddinSpec*>& hosts, const MachineFacts& machine,
                          const StatusOptions& options);

// What Office means by a LoadBehavior value; null for one it does not use.
const char* LoadBehaviorMeaning(DWORD value);

// The registration that `view` shows: HKCU's, else HKLM's.
std::optional<ClassRegistration> FindRegistration(const AddinSpec& host, RegistryView view);
// The one below `root` alone.
std::optional<ClassRegistration> FindRegistrationIn(const AddinSpec& host, RegistryView view, HKEY root);
// The same for the host's task pane control; none for a host without panes.
std::optional<ControlRegistration> FindControlRegistration(const AddinSpec& host, RegistryView view);

// Whether the control's class names the DLL the add-in's class names, as
// Windows compares paths (ignoring case); none when either names none.
std::optional<bool> ControlInAddinsModule(const ControlRegistration& control,
                                          const std::optional<ClassRegistration>& addin);

}  // namespace kestrane::diag
