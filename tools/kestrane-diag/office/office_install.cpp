/*
 * Finds out which Office a host has and what, besides the add-in's normal registration, affects
 * its loading. DetectOffice tries the Click-to-Run configuration, then the InstallRoot keys, then
 * the program file, and stops at the first that answers. Other functions look for a per-user
 * override, for Click-to-Run's copies of the add-in key, and for policies. ReadPolicies returns
 * its settings in an order that CombinePolicies depends on when it reduces them to one effect.
 */
#include "tools/kestrane-diag/office/office_install.h"

#include "platform/system_info.h"
#include "registration/office_keys.h"
#include "tools/kestrane-diag/office/resiliency.h"
#include "tools/kestrane-diag/readers/binary_image.h"

namespace kestrane::diag {
namespace {

WString ClickToRunKey() { return WString(kOfficeRoot) + WIDE("\\ClickToRun"); }
constexpr const WChar* kPolicies = WIDE("Software\\Policies\\Microsoft\\Office");
constexpr const WChar* kCloudPolicies = WIDE("Software\\Policies\\Microsoft\\Cloud\\Office");

// By the application, not the tag: a product names its hosts' tags itself.
const WChar* ProgramFile(const AddinSpec& host) {
    // Whatever is neither Word nor Excel is taken for PowerPoint, so a further application needs
    // its own line here.
    const WStringView app = host.officeApp;
    if (app == WIDE("Word")) return WIDE("WINWORD.EXE");
    if (app == WIDE("Excel")) return WIDE("EXCEL.EXE");
    return WIDE("POWERPNT.EXE");
}

// 0 stands for a platform text that is not known here.
int BitsOfPlatform(const WString& platform) {
    if (EqualsIgnoringAsciiCase(platform, WIDE("x86"))) return 32;
    if (EqualsIgnoringAsciiCase(platform, WIDE("x64")) || EqualsIgnoringAsciiCase(platform, WIDE("arm64"))) return 64;
    return 0;
}

// The views to look in, native first; a 32-bit OS has only one.
std::vector<RegistryView> Views() {
    // On a 64-bit system both views are named outright, so the findings do not depend on the
    // bitness of the tool.
    if (NativeSystemBits() == 32) return {RegistryView::Own};
    return {RegistryView::Bits64, RegistryView::Bits32};
}

int BitsOfView(RegistryView view) {
    switch (view) {
    case RegistryView::Bits32: return 32;
    case RegistryView::Bits64: return 64;
    // The tool's own view has the bitness of its process, except that a 32-bit system has nothing
    // but 32.
    case RegistryView::Own: return NativeSystemBits() == 32 ? 32 : ProcessBits();
    }
    return 0;
}

// Builds the text that tells the user where a finding came from: the key, then the value name
// unless value is null, then the view unless it is the tool's own.
std::string Where(HKEY root, const WString& key, RegistryView view, const WChar* value) {
    // Appended piece by piece: gcc 12 at -O3 warns of an overlapping copy in
    // " " + text (-Wrestrict).
    std::string where = DisplayPath(root, key);
    if (value != nullptr) {
        where += ' ';
        where += ToUtf8(value);
    }
    if (view != RegistryView::Own) {
        where += " (";
        where += ViewName(view);
        where += " view)";
    }
    return where;
}

// The kinds are the strings ReadPolicies passes. One that matches no test, as "addinlist" does,
// falls through to the switch, whose values mean something else: there 0 blocks the add-in, while
// for the others everything but 1 means off.
std::string PolicyEffectText(const std::string& kind, DWORD value) {
    if (kind == "requireaddinsig")
        return value == 1 ? "add-ins must be signed by a Trusted Publisher; unsigned ones are disabled"
                          : "add-ins need not be signed";
    if (kind == "notbpromptunsignedaddin")
        return value == 1 ? "unsigned add-ins are blocked without telling the user (with requireaddinsig)"
                          : "the user is told when an unsigned add-in is blocked";
    if (kind == "restricttolist")
        return value == 1 ? "only the add-ins in Resiliency\\AddinList load" : "add-ins outside the list may load";
    switch (value) {
    case 0: return "the add-in is always blocked";
    case 1: return "the add-in is always enabled, and Office never disables it";
    case 2: return "the user decides whether the add-in loads";
    default: return "not a value the policy uses";
    }
}

}  // namespace

WString AppPathsKey(const AddinSpec& host) {
    return WString(WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\")) + ProgramFile(host);
}

// When no source answers, the product is returned with none of its fields filled in, so callers
// must look at the fields and not expect an error.
OfficeProduct DetectOffice(const AddinSpec& host) {
    OfficeProduct product;
    const WString configuration = ClickToRunKey() + WIDE("\\Configuration");
    for (RegistryView view : Views()) {
        // The Click-to-Run configuration describes the whole installation, so this step gives the
        // same answer for each host. Platform decides whether it counts; a missing VersionToReport
        // only leaves the version empty.
        auto platform = QueryText(HKEY_LOCAL_MACHINE, configuration, WIDE("Platform"), view);
        if (!platform) continue;
        product.source = "ClickToRun";
        product.platform = ToUtf8(*platform);
        product.bits = BitsOfPlatform(*platform);
        product.version =
            ToUtf8(QueryText(HKEY_LOCAL_MACHINE, configuration, WIDE("VersionToReport"), view).value_or(WIDE("")));
        product.where = Where(HKEY_LOCAL_MACHINE, configuration, view, WIDE("Platform"));
        return product;
    }
    // An MSI installation registers each program in the view of its bitness.
    for (RegistryView view : Views()) {
        for (const auto& version : SubKeyNames(HKEY_LOCAL_MACHINE, kOfficeRoot, view)) {
            if (!IsOfficeVersion(version)) continue;
            const WString key = OfficeVersionKey(version, host) + WIDE("\\InstallRoot");
            // A version key alone proves little, as other software may create one. Only an
            // InstallRoot with a Path for this host's application counts.
            if (!QueryText(HKEY_LOCAL_MACHINE, key, WIDE("Path"), view)) continue;
            product.source = "InstallRoot";
            product.version = ToUtf8(version);
            // The bitness is that of the view the key was found in, with no look at the program: a
            // hit in the 32-bit view gives 32 and "x86".
            product.bits = BitsOfView(view);
            product.platform = product.bits == 64 ? "x64" : "x86";
            product.where = Where(HKEY_LOCAL_MACHINE, key, view, WIDE("Path"));
            return product;
        }
    }
    // Last, the program itself: its header says its bitness.
    for (RegistryView view : Views()) {
        // The null name asks for the key's default value, which holds the program's full path in
        // App Paths.
        auto program = QueryText(HKEY_LOCAL_MACHINE, AppPathsKey(host), nullptr, view);
        if (!program || program->empty()) continue;
        product.source = "App Paths";
        product.where = ToUtf8(*program);
        auto image = InspectBinary(*program);
        // If the file cannot be read as a PE image, source and where are still returned, with the
        // bitness left unset.
        if (image && image->format == "PE") {
            product.bits = image->bits;
            product.platform = image->machine;
        }
        if (auto details = InspectPeDetails(*program); details && details->version)
            product.version = details->version->fileVersion;
        return product;
    }
    return product;
}

// Reports a LoadBehavior in the user's hive that has no registration around it. The second field
// tells whether there is a machine-wide key, in Office's view, for it to act on.
std::optional<PerUserOverride> FindPerUserOverride(const AddinSpec& host, RegistryView officeView) {
    const WString key = OfficeAddinKey(host);
    auto loadBehavior = QueryDword(HKEY_CURRENT_USER, key, WIDE("LoadBehavior"));
    if (!loadBehavior) return std::nullopt;
    // Either of these values marks a full per-user registration, whose LoadBehavior is its own and
    // overrides nothing.
    if (QueryValue(HKEY_CURRENT_USER, key, WIDE("FriendlyName")) ||
        QueryValue(HKEY_CURRENT_USER, key, WIDE("Description")))
        return std::nullopt;
    return PerUserOverride{loadBehavior, KeyExists(HKEY_LOCAL_MACHINE, key, officeView)};
}

std::vector<ClickToRunCopy> FindClickToRunCopies(const AddinSpec& host) {
    std::vector<ClickToRunCopy> copies;
    // Click-to-Run keeps a copy of the machine's Software keys: the add-in key
    // registration names, below Software or Software\Wow6432Node.
    const WString addinKey = OfficeAddinKey(host);
    // Cuts everything up to the first backslash: "Software\Microsoft\Office\..." becomes
    // "Microsoft\Office\...", so that either node below can be put in front.
    const WString tail = addinKey.substr(addinKey.find(WIDE('\\')) + 1);
    for (RegistryView view : Views()) {
        for (const WChar* node : {WIDE("Software\\"), WIDE("Software\\Wow6432Node\\")}) {
            const WString key = ClickToRunKey() + WIDE("\\REGISTRY\\MACHINE\\") + node + tail;
            // The key's existence is what counts. A copy without LoadBehavior is still listed,
            // with that field empty.
            if (!KeyExists(HKEY_LOCAL_MACHINE, key, view)) continue;
            copies.push_back({key, view, QueryDword(HKEY_LOCAL_MACHINE, key, WIDE("LoadBehavior"), view)});
        }
    }
    return copies;
}

std::vector<PolicySetting> ReadPolicies(const AddinSpec& host) {
    std::vector<PolicySetting> settings;
    struct Source {
        HKEY root;
        const WChar* base;
        bool cloud;
    };
    // The order matters: the user's hive stands before the machine's, so that in CombinePolicies
    // the machine's AddinList entry is read later and wins.
    for (const Source& source :
         {Source{HKEY_CURRENT_USER, kPolicies, false}, Source{HKEY_LOCAL_MACHINE, kPolicies, false},
          Source{HKEY_CURRENT_USER, kCloudPolicies, true}}) {
        const HKEY root = source.root;
        // Each version key found is read, whether or not that Office is installed.
        for (const auto& version : SubKeyNames(root, source.base)) {
            if (!IsOfficeVersion(version)) continue;
            const WString app = WString(source.base) + WIDE("\\") + version + WIDE("\\") + host.officeApp;
            // A value that is not set adds no entry. CombinePolicies needs this difference, since
            // a Cloud Policy of 0 switches something off while an absent one leaves it alone.
            auto add = [&](const WString& key, const WChar* name, const char* kind) {
                if (auto value = QueryNumber(root, key, name))
                    settings.push_back({root, key, name, *value, kind, PolicyEffectText(kind, *value), source.cloud});
            };
            add(app + WIDE("\\Security"), WIDE("requireaddinsig"), "requireaddinsig");
            add(app + WIDE("\\Security"), WIDE("notbpromptunsignedaddin"), "notbpromptunsignedaddin");
            // In AddinList the value name is the add-in's ProgID, not a fixed word.
            add(app + WIDE("\\Resiliency\\AddinList"), host.progId, "addinlist");
            add(app + WIDE("\\Resiliency"), WIDE("restricttolist"), "restricttolist");
        }
    }
    return settings;
}

PolicyEffect CombinePolicies(const std::vector<PolicySetting>& settings) {
    PolicyEffect effect;
    bool silent = false;
    // Two passes put Cloud Policy after Group Policy wherever its entries stand in the list.
    for (const bool cloud : {false, true}) {
        for (const auto& setting : settings) {
            if (setting.cloud != cloud) continue;
            // Group Policy: a switch set to 1 in either hive is on. Cloud
            // Policy then decides each switch it sets, either way.
            const bool on = setting.value == 1;
            // With requireaddinsig at 1 for the user and 0 for the machine, the 0 is skipped and
            // the switch stays on. A 0 from Cloud Policy then turns it off.
            if (setting.kind == "requireaddinsig" && (on || cloud)) effect.requireSigned = on;
            if (setting.kind == "notbpromptunsignedaddin" && (on || cloud)) silent = on;
            if (setting.kind == "restricttolist" && (on || cloud)) effect.restrictToList = on;
            // Where both hives list the add-in, the machine's policy is read
            // after the user's and wins; Cloud Policy's comes last of all.
            if (setting.kind == "addinlist") effect.listed = setting.value;
        }
    }
    // Worked out after both passes, because a later entry can still change either half. Silence
    // has no effect unless signatures are required.
    effect.silentlyBlock = effect.requireSigned && silent;
    return effect;
}

}  // namespace kestrane::diag
