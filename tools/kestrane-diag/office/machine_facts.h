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

struct MachineFacts {
    std::string operatingSystem;
    int systemBits = 0;
    int toolBits = 0;
    bool elevated = false;
    std::optional<DWORD> dotNetRelease;
    FusionLogState fusionLog;
};
MachineFacts GatherMachineFacts();

}  // namespace kestrane::diag
