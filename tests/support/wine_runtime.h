#pragma once
// Which managed runtime a Windows test program has behind Wine's own
// mscoree. Our Wine prefixes come in two kinds: one with the Windows Mono
// runtime installed (C:\windows\mono\mono-2.0) and a bare one. A clone
// outside our machines may lack the runtime; the suites that need it then
// skip, saying so by name, instead of passing on nothing.

#include <optional>
#include <string>

namespace kestrane {

// True when this process runs under Wine (always false on Linux).
bool RunningUnderWine();

// True when the Windows Mono runtime is installed in this process's Wine
// prefix, as ../shared/wine-mono/install leaves it (with its archive stamp).
bool WineMonoInstalled();

// True when the build gave this test the bare prefix (KESTRANE_WINE_RUNTIME
// is "none"), where it shows Wine's mscoree without a runtime behind it.
bool GivenTheBarePrefix();

// Under Wine without the runtime: the loud reason why `suite` cannot run
// there. None on Linux, on Windows itself, or with the runtime installed.
std::optional<std::string> MissingWineMono(const char* suite);

}  // namespace kestrane
