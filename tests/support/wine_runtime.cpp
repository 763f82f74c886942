/*
 * Tells Wine from Windows and looks for the runtime's stamp afresh on each call, keeping no state;
 * outside Windows both answers are constant, so MissingWineMono gives no reason there.
 */
#include "tests/support/wine_runtime.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace kestrane {

#ifdef _WIN32
namespace {
const wchar_t* const kStamp = L"\\mono\\mono-2.0\\.archive-sha256";
}  // namespace

bool RunningUnderWine() {
    // Wine's ntdll exports wine_get_version and Windows' own does not, so finding the export is
    // the test.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WineMonoInstalled() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    // The call returns 0 on failure and, when the buffer is too small, the size it needs; only a
    // smaller length counts the characters written.
    if (length == 0 || length >= MAX_PATH) return false;
    const std::wstring stamp = std::wstring(windows, length) + kStamp;
    return GetFileAttributesW(stamp.c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
bool RunningUnderWine() { return false; }
bool WineMonoInstalled() { return false; }
#endif

bool GivenTheBarePrefix() {
    const char* kind = std::getenv("KESTRANE_WINE_RUNTIME");
    return kind != nullptr && std::strcmp(kind, "none") == 0;
}

std::optional<std::string> MissingWineMono(const char* suite) {
    if (!RunningUnderWine() || WineMonoInstalled()) return std::nullopt;
    return std::string("*** ") + suite +
           " SKIPPED: NO MANAGED RUNTIME in this Wine prefix (C:\\windows\\mono\\mono-2.0\\.archive-sha256 is "
           "missing). Install the Windows Mono runtime with ../shared/wine-mono/install WINEPREFIX "
           "(scripts/lib/configure.sh does it when ../shared/wine-mono is present). ***";
}

}  // namespace kestrane
