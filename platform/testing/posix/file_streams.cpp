/*
 * Replaces a stream's contents at the path StreamPath gives, for a file that must already exist.
 */
#include "platform/testing/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix/file_io.h"
#include "platform/posix/unique_fd.h"

namespace kestrane {

bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept {
    try {
        if (!FileExists(path)) return false;
        const std::string streamPath = StreamPath(path, stream);
        struct stat info {};
        // lstat does not follow links, so a symbolic link is refused here.
        if (lstat(streamPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
        // Truncated only once it is known to be a regular file of its own.
        UniqueFd fd(
            open(streamPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
        // The check is repeated on the opened file, since the path may have changed after lstat.
        if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(fd.get(), 0) != 0) return false;
        const bool written = WriteAll(fd.get(), bytes);
        // Closing comes first so that it is checked even when the write failed.
        return fd.CloseAndCheck() && written;
    } catch (...) {
        return false;
    }
}

}  // namespace kestrane
