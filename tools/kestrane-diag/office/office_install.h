#pragma once
// What Office itself says about how it is installed and configured for one
// host: its version and bitness, a per-user add-in key that hides the
// machine-wide one, stale copies of our add-in key in Click-to-Run's
// virtual registry, and the policies that block add-ins.

#include <optional>
#include <string>
#include <vector>

#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {

struct OfficeProduct {
    std::string source;    // "ClickToRun", "InstallRoot", "App Paths"; empty when Office was not found
    std::string version;   // "16.0.17029.20140", or the version key "16.0"
    std::string platform;  // "x86", "x64", or as stored
    int bits = 0;          // 32, 64, or 0 when not known
    std::string where;     // the key (and value) or file it was read from
};

// ClickToRun's Configuration first, then the MSI's <version>\<App>\InstallRoot
// keys in each registry view, then the PE header of the host's program that
// App Paths names.
OfficeProduct DetectOffice(const AddinSpec& host);

// The key below HKEY_LOCAL_MACHINE that names the host's program ("App Paths\WINWORD.EXE").
WString AppPathsKey(const AddinSpec& host);

// HKCU ...\Office\<App>\Addins\<ProgId> with a LoadBehavior but neither
// FriendlyName nor Description: Office reads its LoadBehavior in place of
// the machine-wide registration's.
struct PerUserOverride {
    std::optional<DWORD> loadBehavior;
    bool machineKeyExists = false;  // then it hides that key
};
std::optional<PerUserOverride> FindPerUserOverride(const AddinSpec& host, RegistryView officeView);

// A copy of our add-in key in Click-to-Run's virtual registry.
struct ClickToRunCopy {
    WString keyPath;  // below HKLM
    RegistryView view;
    std::optional<DWORD> loadBehavior;
};
std::vector<ClickToRunCopy> FindClickToRunCopies(const AddinSpec& host);

// One policy value for the host's application: Group Policy's (either hive)
// below Software\Policies\Microsoft\Office\<version>\<App>, or Cloud
// Policy's (per user) below Software\Policies\Microsoft\Cloud\Office\...
struct PolicySetting {
    HKEY root;
    WString keyPath;
    WString name;
    DWORD value;         // a DWORD, or the text the policy editor writes ("0", "1", "2")
    std::string kind;    // "requireaddinsig", "notbpromptunsignedaddin", "addinlist", "restricttolist"
    std::string effect;  // in words
    bool cloud = false;  // from Cloud Policy, which overrides Group Policy
};
// Group Policy first (the user's, then the machine's), then Cloud Policy.
std::vector<PolicySetting> ReadPolicies(const AddinSpec& host);

// The policies taken together.
struct PolicyEffect {
    bool requireSigned = false;   // requireaddinsig = 1
    bool silentlyBlock = false;   // and notbpromptunsignedaddin = 1
    std::optional<DWORD> listed;  // our ProgId's AddinList value
    bool restrictToList = false;  // restricttolist = 1
};
// Cloud Policy's value of a kind, where it sets one, wins over Group Policy's.
PolicyEffect CombinePolicies(const std::vector<PolicySetting>& settings);

}  // namespace kestrane::diag
