/*
 * Sorts the errno of a failed file operation into the Win32 status a registry call returns;
 * several errnos share one status, and one not listed, such as EIO, becomes kIoFailed.
 */
#include "platform/posix/registry/errors.h"

#include <cerrno>

namespace kestrane::posix_registry {

LSTATUS FromErrno(int error) noexcept {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return kWriteProtect;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EFBIG: return kFileTooLarge;
    case ELOOP: return kCannotResolve;
    case ENAMETOOLONG: return kNameTooLong;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return kIoFailed;
    }
}

}  // namespace kestrane::posix_registry
