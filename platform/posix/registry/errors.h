#pragma once
// The Win32 errors a registry call fails with because of its file, and the
// errno values they stand for.

#include "platform/posix/win32_types.h"

namespace kestrane::posix_registry {

// Win32 codes the posix headers do not name.
inline constexpr LSTATUS kPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
inline constexpr LSTATUS kWriteProtect = 19;       // ERROR_WRITE_PROTECT
inline constexpr LSTATUS kLockViolation = 33;      // ERROR_LOCK_VIOLATION
inline constexpr LSTATUS kDiskFull = 112;          // ERROR_DISK_FULL
inline constexpr LSTATUS kNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
inline constexpr LSTATUS kFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE
inline constexpr LSTATUS kBadDatabase = 1009;      // ERROR_BADDB
inline constexpr LSTATUS kBadKey = 1010;           // ERROR_BADKEY
inline constexpr LSTATUS kIoFailed = 1016;         // ERROR_REGISTRY_IO_FAILED
inline constexpr LSTATUS kNotRegistryFile = 1017;  // ERROR_NOT_REGISTRY_FILE
inline constexpr LSTATUS kCannotResolve = 1921;    // ERROR_CANT_RESOLVE_FILENAME

LSTATUS FromErrno(int error) noexcept;

}  // namespace kestrane::posix_registry
