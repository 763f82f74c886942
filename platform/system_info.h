#pragma once
// Facts about the machine and the process that only the OS knows, for the
// support tool: the OS's name and version, its bitness, whether the process
// runs elevated, a wait for a registry key to change, and Ctrl+C.

#include <optional>
#include <string>

#include "platform/win32.h"

namespace kestrane {

// "Windows 10.0.19045" on Windows; the kernel's name and release elsewhere.
std::string OperatingSystemText();

// 64 on a 64-bit OS (a 32-bit process on 64-bit Windows too), else 32.
int NativeSystemBits() noexcept;

// Whether the process holds administrator rights: an elevated token on
// Windows, the superuser elsewhere.
bool IsProcessElevated() noexcept;

// Wakes when a value of the key changes, or when the wait runs out. On
// Windows it asks RegNotifyChangeKeyValue; elsewhere, and where the key
// cannot be watched (missing, or the notification refused), each wait is
// just the timeout, so the caller reads again: a poll.
class KeyChangeWait {
public:
    KeyChangeWait(HKEY root, const WString& keyPath) noexcept;
    ~KeyChangeWait();
    KeyChangeWait(const KeyChangeWait&) = delete;
    KeyChangeWait& operator=(const KeyChangeWait&) = delete;

    // True when a change was signalled, false when the time ran out.
    bool Wait(DWORD milliseconds) noexcept;
    // Whether changes are signalled at all (else every wait is a poll).
    bool Notifies() const noexcept { return event_ != nullptr; }

private:
    void Arm() noexcept;
    // The posix layer polls and reads none of these but the event.
    [[maybe_unused]] HKEY root_;
    [[maybe_unused]] WString keyPath_;
    [[maybe_unused]] HKEY key_ = nullptr;
    HANDLE event_ = nullptr;
};

// What went wrong with the file behind the registry first since the last
// call, for a person; none when nothing did. Only the posix layer keeps the
// registry in a file of its own: on Windows there is never anything to say.
std::optional<std::string> TakeRegistryFileFailure();

// From this call on, Ctrl+C sets a flag instead of ending the process.
void CatchInterrupt() noexcept;
bool Interrupted() noexcept;

}  // namespace kestrane
