#pragma once
// A file behind the posix HKEY_CURRENT_USER, so that separate processes (a
// host that loaded libKestrane.so, kestrane-diag) share one registry.
//
// While the environment variable KESTRANE_REGISTRY_FILE names a file, every
// registry call runs under an exclusive flock of "<file>.lock": it first
// reloads the hive if the file changed since this process last read or wrote
// it, and afterwards writes the hive back if the call changed it (to
// "<file>.tmp", then renamed over the file). The file is UTF-8 text in the
// registry editor's format (regedit_format.h); UTF-16 files as regedit saves
// them are read too. Lines that cannot be read are passed over, and are gone
// after the next write. Without the variable the hive lives in memory only.

#include <string>
#include <string_view>

#include "platform/posix/registry_store.h"

namespace posix_registry {

inline constexpr const char* kRegistryFileVariable = "KESTRANE_REGISTRY_FILE";

// The hive as the file holds it, and back; sections of other roots are
// passed over.
std::string FormatHiveFile(const Key& currentUser);
Key ParseHiveFile(std::string_view fileBytes);

// Called by the store's mutex right after it is taken and right before it is
// released. Failures to lock, read or write leave the hive as it is in memory.
void BeginFileSync(Key& currentUser) noexcept;
void EndFileSync(const Key& currentUser) noexcept;

}  // namespace posix_registry
