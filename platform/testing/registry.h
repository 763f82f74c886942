#pragma once
// Test controls of the Linux registry: make chosen calls fail, count calls,
// and read or reset what is stored without going through the Win32 API.
// Linked, this library watches every Reg* call through the call check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/registry/call_check.h"
#include "platform/posix/registry/store.h"

namespace kestrane::posix_registry {

inline constexpr int kCallKinds = 9;

// A rule that makes matching calls fail with `error`. Empty fields match all.
// With `nth` set, only the nth matching call (counted from 1 after the rule
// is added) fails; otherwise every matching call fails.
struct Fault {
    std::optional<Call> call;
    std::optional<WString> keyPath;    // full path below the root, e.g. Software\Kestrane\...
    std::optional<WString> valueName;  // for value calls
    std::optional<uint64_t> nth;
    LSTATUS error = ERROR_ACCESS_DENIED;
};

void AddFault(const Fault& fault);
void ClearFaults();

// Calls made since the last ResetCounters, in all and of one kind.
uint64_t CallCount();
uint64_t CallCount(Call call);
void ResetCounters();

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
};

// Reads a stored value directly; nullopt when the key or value is missing.
std::optional<StoredValue> Peek(HKEY root, WStringView keyPath, WStringView valueName);
bool KeyExists(HKEY root, WStringView keyPath);
std::vector<WString> ValueNames(HKEY root, WStringView keyPath);

// With a registry file in use: writes it anew once more than `bytes` were
// appended since it last was, instead of when the appended part outgrows
// the rest; none restores that rule.
void SetRewriteThreshold(std::optional<uint64_t> bytes);

// The hive as a new registry file holds it, and back (what a process reads
// from `fileBytes`, empty when it cannot).
std::string FormatHiveFile(const Key& currentUser);
Key ParseHiveFile(std::string_view fileBytes);

// Empties every hive and drops faults and counters; with a registry file in
// use, the next call reads it as a new process would.
void Reset();

}  // namespace kestrane::posix_registry
