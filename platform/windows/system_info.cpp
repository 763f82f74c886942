/*
 * Answers questions about the Windows system and process, turns Ctrl+C into a flag that callers
 * poll, and waits for changes to a registry key. KeyChangeWait ties a key handle to an event: Arm
 * requests one notification, Wait waits for it and arms again.
 */
#include "platform/system_info.h"

#include <atomic>

#include "platform/interrupt_flag.h"

namespace kestrane {

// Atomic because Windows runs the console handler on a thread of its own.
std::atomic<bool> g_interruptFlag{false};

namespace {
BOOL WINAPI OnConsoleControl(DWORD type) {
    // FALSE passes other events, such as closing the console, to the next handler. TRUE below
    // stops the default one from ending the process.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    g_interruptFlag = true;
    return TRUE;
}

// Field order and sizes must match the structure RtlGetVersion fills; `size` has to be set before
// the call.
struct OsVersion {
    ULONG size, major, minor, build, platform;
    WCHAR servicePack[128];
};
}  // namespace

std::string OperatingSystemText() {
    // RtlGetVersion tells the truth where GetVersionEx answers by the manifest.
    OsVersion version{sizeof(OsVersion), 0, 0, 0, 0, {}};
    using RtlGetVersionFunction = LONG(WINAPI*)(OsVersion*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    // The function returns an NTSTATUS, where zero is success.
    if (get == nullptr || get(&version) != 0) return "Windows (version unknown)";
    return "Windows " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.build);
}

int NativeSystemBits() noexcept {
    // A 64-bit process runs only on a 64-bit system; a 32-bit one has to ask whether it runs under
    // WOW64.
    if (sizeof(void*) == 8) return 64;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 64 : 32;
}

// Any failed query counts as not elevated.
bool IsProcessElevated() noexcept {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

KeyChangeWait::KeyChangeWait(HKEY root, const WString& keyPath) noexcept : root_(root) {
    try {
        keyPath_ = keyPath;
    } catch (...) {
        return;
    }
    // Auto-reset: a wait that succeeds also clears the event, ready for the next notification.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Arm();
}

KeyChangeWait::~KeyChangeWait() {
    // The key goes first, since its pending notification still refers to the event.
    if (key_ != nullptr) RegCloseKey(key_);
    if (event_ != nullptr) CloseHandle(event_);
}

// Opens the key if needed and asks for one notification. Any failure leaves `key_` null, which
// tells Wait to try again.
void KeyChangeWait::Arm() noexcept {
    if (event_ == nullptr) return;
    if (key_ == nullptr && RegOpenKeyExW(root_, keyPath_.c_str(), 0, KEY_NOTIFY, &key_) != ERROR_SUCCESS) {
        key_ = nullptr;
        return;
    }
    // FALSE leaves subkeys' own values unwatched; TRUE makes the call return at once and signal
    // `event_` later.
    if (RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, event_, TRUE) !=
        ERROR_SUCCESS) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
}

bool KeyChangeWait::Wait(DWORD milliseconds) noexcept {
    // A key that did not exist yet (or was deleted) is opened again each time.
    if (key_ == nullptr) {
        Arm();
        if (key_ == nullptr) {
            // Sleeping for the full time keeps a caller that loops on Wait from spinning while the
            // key is absent.
            Sleep(milliseconds);
            return false;
        }
    }
    const bool changed = WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
    // A notification fires once; ask for the next one.
    if (changed) Arm();
    return changed;
}

void CatchInterrupt() noexcept { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }
bool Interrupted() noexcept { return g_interruptFlag; }

// This platform has no registry file to report on, so there is never a failure to take.
std::optional<std::string> TakeRegistryFileFailure() { return std::nullopt; }

}  // namespace kestrane
