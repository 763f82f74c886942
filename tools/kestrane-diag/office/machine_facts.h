#pragma once
// What the whole machine says, the same for every host: the OS, whether the
// tool runs elevated, the .NET Framework's release and the assembly binding
// log's switches.

#include <optional>
#include <string>

#include "platform/win32.h"

namespace kestrane::diag {

// The Release value of HKLM\SOFTWARE\Microsoft\NET Framework Setup\NDP\v4\Full;
// none when the key is missing (no .NET Framework 4.5 or later).
std::optional<DWORD> ReadDotNetRelease();
// The version a release number stands for: the highest whose first release
// it reaches ("4.8.1", "4.8", ...); "earlier than 4.5" below that.
std::string DotNetName(DWORD release);
// The lowest release of a version ("4.8.1" -> 533320); none for a version not known here.
std::optional<DWORD> DotNetMinimumRelease(const std::string& version);
// The versions DotNetMinimumRelease knows, for messages: "4.5, 4.5.1, ..., 4.8.1".
std::string KnownDotNetVersions();

inline constexpr const char* kDefaultMinimumDotNet = "4.8.1";

// The assembly binding log (Fusion) switches, HKLM\SOFTWARE\Microsoft\Fusion.
struct FusionLogState {
    std::optional<DWORD> enableLog, forceLog, logFailures;
    std::optional<WString> logPath;
    bool on = false;  // ForceLog or LogFailures is 1: bindings are logged to LogPath
};
FusionLogState ReadFusionLog();
inline constexpr const WChar* kFusionKey = WIDE("Software\\Microsoft\\Fusion");

// Which Windows this is, as its registry says (HKLM\SOFTWARE\Microsoft\Windows
// NT\CurrentVersion and the session's PROCESSOR_ARCHITECTURE); empty texts
// where a value is missing, as on Linux.
struct WindowsRelease {
    std::optional<DWORD> build;    // CurrentBuildNumber: 17763, 22631, ...
    std::string productName;       // "Windows 10 Enterprise LTSC 2019", ...
    std::string installationType;  // "Client", "Server", "Server Core"
    std::string architecture;      // "AMD64", "x86", "ARM64"
    bool IsServer() const { return installationType.rfind("Server", 0) == 0; }
    bool IsArm64() const { return architecture == "ARM64"; }
};
WindowsRelease ReadWindowsRelease();

// The name of a Windows that cannot take the .NET Framework 4.8.1 (Windows
// 10 1607 and 1809, which the long-term servicing editions keep, Windows
// Server 2016 and 2019, and everything before Windows 10): there 4.8 is the
// newest. None for any other, and when the build is not known.
std::optional<std::string> WindowsWithout481(const WindowsRelease& windows);

struct MachineFacts {
    std::string operatingSystem;
    WindowsRelease windows;
    int systemBits = 0;
    int toolBits = 0;
    bool elevated = false;
    std::optional<DWORD> dotNetRelease;
    FusionLogState fusionLog;
};
MachineFacts GatherMachineFacts();

}  // namespace kestrane::diag
