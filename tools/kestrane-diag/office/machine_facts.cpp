/*
 * Reads facts about the machine from HKEY_LOCAL_MACHINE and from the system, and returns them as
 * plain structures. GatherMachineFacts calls the readers and bundles their answers into one
 * snapshot. A single version table serves the lookup from release to name, the one from name to
 * release, and the list for messages, so a new version needs only a new row. Missing registry
 * values come back as empty optionals or texts, not as errors.
 */
#include "tools/kestrane-diag/office/machine_facts.h"

#include "platform/system_info.h"
#include "tools/kestrane-diag/office/registry_access.h"
#include "tools/kestrane-diag/readers/binary_image.h"

namespace kestrane::diag {
namespace {

constexpr const WChar* kDotNetKey = WIDE("Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");

struct DotNetVersion {
    const char* name;
    DWORD firstRelease;  // the lowest Release value of the version on any Windows
};

// From Microsoft's table of Release values, lowest first.
constexpr DotNetVersion kDotNetVersions[] = {
    {"4.5", 378389}, {"4.5.1", 378675}, {"4.5.2", 379893}, {"4.6", 393295}, {"4.6.1", 394254}, {"4.6.2", 394802},
    {"4.7", 460798}, {"4.7.1", 461308}, {"4.7.2", 461808}, {"4.8", 528040}, {"4.8.1", 533320},
};

}  // namespace

std::optional<DWORD> ReadDotNetRelease() {
    // The key is written in both views; this tool's own view comes first.
    if (auto release = QueryDword(HKEY_LOCAL_MACHINE, kDotNetKey, WIDE("Release"))) return release;
    // Only a 64-bit system has a second view. The one asked is the opposite of the tool's own: a
    // 32-bit tool asks the 64-bit view, and the other way round.
    if (NativeSystemBits() == 64)
        return QueryDword(HKEY_LOCAL_MACHINE, kDotNetKey, WIDE("Release"),
                          ProcessBits() == 64 ? RegistryView::Bits32 : RegistryView::Bits64);
    return std::nullopt;
}

// Relies on the table running from lowest to highest, as the last row reached wins. Release 461900
// passes 461808 but not 528040, so the name is "4.7.2"; 378000 passes no row.
std::string DotNetName(DWORD release) {
    const char* name = nullptr;
    for (const auto& version : kDotNetVersions)
        if (release >= version.firstRelease) name = version.name;
    return name ? name : "earlier than 4.5";
}

std::optional<DWORD> DotNetMinimumRelease(const std::string& version) {
    // The text must match a row exactly: "4.8" is found, "4.8.0" is not.
    for (const auto& known : kDotNetVersions)
        if (version == known.name) return known.firstRelease;
    return std::nullopt;
}

std::string KnownDotNetVersions() {
    std::string text;
    for (const auto& version : kDotNetVersions) {
        if (!text.empty()) text += ", ";
        text += version.name;
    }
    return text;
}

FusionLogState ReadFusionLog() {
    FusionLogState state;
    state.enableLog = QueryDword(HKEY_LOCAL_MACHINE, kFusionKey, WIDE("EnableLog"));
    state.forceLog = QueryDword(HKEY_LOCAL_MACHINE, kFusionKey, WIDE("ForceLog"));
    state.logFailures = QueryDword(HKEY_LOCAL_MACHINE, kFusionKey, WIDE("LogFailures"));
    state.logPath = QueryText(HKEY_LOCAL_MACHINE, kFusionKey, WIDE("LogPath"));
    // enableLog is reported but has no part in this. A missing switch counts as 0.
    state.on = state.forceLog.value_or(0) == 1 || state.logFailures.value_or(0) == 1;
    return state;
}

WindowsRelease ReadWindowsRelease() {
    constexpr const WChar* kCurrentVersion = WIDE("Software\\Microsoft\\Windows NT\\CurrentVersion");
    constexpr const WChar* kEnvironment = WIDE("System\\CurrentControlSet\\Control\\Session Manager\\Environment");
    auto text = [](const WChar* key, const WChar* name) {
        auto value = QueryText(HKEY_LOCAL_MACHINE, key, name);
        return value ? ToUtf8(*value) : std::string();
    };
    WindowsRelease windows;
    // Windows stores the build number as text, hence QueryNumber and not QueryDword.
    windows.build = QueryNumber(HKEY_LOCAL_MACHINE, kCurrentVersion, WIDE("CurrentBuildNumber"));
    windows.productName = text(kCurrentVersion, WIDE("ProductName"));
    windows.installationType = text(kCurrentVersion, WIDE("InstallationType"));
    windows.architecture = text(kEnvironment, WIDE("PROCESSOR_ARCHITECTURE"));
    return windows;
}

std::optional<std::string> WindowsWithout481(const WindowsRelease& windows) {
    // An unknown build gives no verdict, since treating it as 0 would class it as older than
    // Windows 10.
    if (!windows.build) return std::nullopt;
    const std::string build = " (build " + std::to_string(*windows.build) + ")";
    // Build numbers are shared by client and server editions, so the installation type picks the
    // name. Build 17763 with "Server Core" gives "Windows Server 2019 (build 17763)".
    if (*windows.build == 14393)
        return (windows.IsServer() ? "Windows Server 2016" : "Windows 10 1607 (LTSB 2016)") + build;
    if (*windows.build == 17763)
        return (windows.IsServer() ? "Windows Server 2019" : "Windows 10 1809 (LTSC 2019)") + build;
    // Windows 10 began with build 10240; what came before never got 4.8.1.
    if (*windows.build < 10240)
        return (windows.productName.empty() ? "Windows before 10" : windows.productName) + build;
    return std::nullopt;
}

MachineFacts GatherMachineFacts() {
    MachineFacts facts;
    facts.operatingSystem = OperatingSystemText();
    facts.windows = ReadWindowsRelease();
    // systemBits and toolBits differ when a 32-bit tool runs on 64-bit Windows.
    facts.systemBits = NativeSystemBits();
    facts.toolBits = ProcessBits();
    facts.elevated = IsProcessElevated();
    facts.dotNetRelease = ReadDotNetRelease();
    facts.fusionLog = ReadFusionLog();
    return facts;
}

}  // namespace kestrane::diag
