#pragma once
// A file behind the posix HKEY_CURRENT_USER, so that separate processes (a
// host that loaded libKestrane.so, kestrane-diag) share one registry.
//
// While the environment variable KESTRANE_REGISTRY_FILE names a file, every
// registry call runs under an exclusive flock of "<file>.lock" (beside the
// real file when the name is a symbolic link), waited for at most about two
// seconds. The file is text in the registry editor's format
// (regedit_format.h), UTF-8, or UTF-16 as regedit saves it.
//
// A call that changes the hive appends that change to the file as a section
// of its own, so that a step costs the same whatever else the file holds;
// once the appended part outgrows the rest, the file is written anew (to a
// temporary file in its folder, synced, renamed over it). The lock file
// holds a record that every writer updates: a generation count, and what the
// file looked like after the write. A process reads the file again only
// when the record or the file moved since its last call, and then only what
// was appended when it can.
//
// What the registry does not own stays byte for byte: the header, comments,
// sections of other roots, and lines it cannot read (with the key they were
// in). A file that does not open with the header is not a registry file: it
// is refused and left alone, as is a path that is not a regular file. When
// the lock cannot be opened at all, the file is read without it and writes
// fail. Without the variable the hive lives in memory only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/registry/store.h"

namespace kestrane::posix_registry {

inline constexpr const char* kRegistryFileVariable = "KESTRANE_REGISTRY_FILE";

// The deepest a key may lie below its root, as on Windows.
inline constexpr size_t kMaxKeyDepth = 512;

// One change a registry call made to the current-user hive.
struct FileChange {
    enum class Kind { CreateKey, SetValue, DeleteValue, DeleteKey, EmptyKey };
    Kind kind;
    const std::vector<WString>& path;  // the key, below the root
    const Value* value = nullptr;      // SetValue: as stored now
    WStringView valueName = {};        // DeleteValue
};

// Called with the store's mutex held: brings `currentUser` in step with the
// file before a call, and releases the file after it.
void BeginFileCall(Key& currentUser) noexcept;
void EndFileCall() noexcept;
// ERROR_SUCCESS, or the error the call must fail with because of the file.
LSTATUS FileCallStatus() noexcept;
// Writes a change the call made to the hive in memory (`currentUser`, as it
// is now). On failure the change is in memory only, so the next call reads
// the hive from the file again.
LSTATUS CommitFileChange(const Key& currentUser, const FileChange& change) noexcept;
// The hive in memory was replaced; the next call reads the file again.
void ForgetFileState() noexcept;

// Once more than this was appended since the file was last written anew,
// it is written anew; none keeps the rule that the appended part must
// outgrow the rest. Only the platform testing library sets it.
extern std::optional<uint64_t> g_rewriteThreshold;

// What went wrong with the file first since the last call, for a person:
// "the registry file /x/hkcu.reg ...". None when nothing did.
std::optional<std::string> TakeFileFailure();

}  // namespace kestrane::posix_registry
