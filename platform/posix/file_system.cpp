#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "platform/file_system.h"
#include "platform/posix/file_io.h"
#include "platform/posix/unique_fd.h"

namespace kestrane {

namespace {

using State = FileBytes::State;

enum class Links { Follow, Refuse };

// Not even opened unless it is a regular file: the open of a FIFO waits for
// a writer, a device's may act. Then looked at again once open, in case the
// name was replaced in between. A regular file never makes a read wait, so
// O_NONBLOCK is only there for the open.
FileBytes ReadRegular(const std::string& path, size_t limit, bool wholeOnly, Links links) {
    FileBytes result;
    struct stat info {};
    const int looked = links == Links::Follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (looked != 0) {
        result.state = errno == ENOENT || errno == ENOTDIR ? State::Missing : State::Failed;
        return result;
    }
    auto judge = [&] {
        if (!S_ISREG(info.st_mode)) {
            result.state = State::NotRegular;
            return false;
        }
        result.size = static_cast<uint64_t>(info.st_size);
        if (wholeOnly && result.size > limit) {
            result.state = State::TooLarge;
            return false;
        }
        return true;
    };
    if (!judge()) return result;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    UniqueFd fd(open(path.c_str(), flags));
    if (!fd) {
        result.state = errno == ENOENT ? State::Missing : errno == ELOOP ? State::NotRegular : State::Failed;
        return result;
    }
    if (fstat(fd.get(), &info) != 0) return result;
    if (!judge()) return result;
    // One byte more than the limit tells a file that grew past it since.
    const size_t wanted = wholeOnly ? limit + 1 : limit;
    result.bytes.resize(static_cast<size_t>(std::min<uint64_t>(result.size, limit)));
    size_t done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done == wanted) break;
            result.bytes.resize(std::min(wanted, done + 65536));
        }
        const ssize_t n = read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.bytes.clear();
            result.state = State::Failed;
            return result;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    result.bytes.resize(done);
    if (wholeOnly && done > limit) {
        result.bytes.clear();
        result.state = State::TooLarge;
        return result;
    }
    result.state = State::Read;
    return result;
}

constexpr size_t kMaxStreamBytes = 1 << 20;

// The folder of `path`, "." for a bare name: a folder that open() can take.
std::string FolderOrCurrent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name for a new file beside `path` that no other writer of this process
// or any other picks at the same time; O_EXCL settles any clash anyway.
std::string TemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%llx", static_cast<long>(getpid()), counter++,
                  static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return path + suffix;
}

}  // namespace

std::string StreamPath(const WString& path, WStringView stream) { return ToUtf8(path) + ":" + ToUtf8(stream); }

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileExists(const WString& path) noexcept {
    try {
        struct stat info {};
        return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    } catch (...) {
        return false;
    }
}

std::optional<FileFacts> RegularFileFacts(const WString& path) noexcept {
    try {
        struct stat info {};
        if (stat(ToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return FileFacts{static_cast<uint64_t>(info.st_size),
                         static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    } catch (...) {
        return std::nullopt;
    }
}

FileBytes ReadRegularFile(const WString& path, size_t limit) noexcept {
    try {
        return ReadRegular(ToUtf8(path), limit, true, Links::Follow);
    } catch (...) {
        return FileBytes{};
    }
}

FileBytes ReadRegularFileStart(const WString& path, size_t count) noexcept {
    try {
        return ReadRegular(ToUtf8(path), count, false, Links::Follow);
    } catch (...) {
        return FileBytes{};
    }
}

bool ReplaceFileContents(const WString& path, const std::string& bytes) noexcept {
    try {
        const std::string target = ToUtf8(path);
        std::string temporary;
        UniqueFd fd;
        for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
            temporary = TemporaryBeside(target);
            // Never an existing name, never through a link; 0666 leaves the
            // permissions to the umask, as for any new file.
            fd.reset(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!fd && errno != EEXIST) return false;
        }
        if (!fd) return false;
        bool written = true;
        struct stat existing {};
        if (lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            if (fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
                // Root may hand the owner on; anyone else's copy stays their own, as a new file would.
            }
            written = fchmod(fd.get(), existing.st_mode & 07777) == 0;
        }
        written = written && WriteAll(fd.get(), bytes) && fsync(fd.get()) == 0;
        written = fd.CloseAndCheck() && written;
        if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
            unlink(temporary.c_str());
            return false;
        }
        UniqueFd folder(open(FolderOrCurrent(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) fsync(folder.get());
        return true;
    } catch (...) {
        return false;
    }
}

FileBytes ReadFileStream(const WString& path, WStringView stream) noexcept {
    try {
        FileBytes none;
        none.state = State::Missing;
        if (!FileExists(path)) return none;
        return ReadRegular(StreamPath(path, stream), kMaxStreamBytes, true, Links::Refuse);
    } catch (...) {
        return FileBytes{};
    }
}

StreamRemoval RemoveFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) return StreamRemoval::Absent;
        if (unlink(StreamPath(path, stream).c_str()) == 0) return StreamRemoval::Removed;
        return errno == ENOENT ? StreamRemoval::Absent : StreamRemoval::Failed;
    } catch (...) {
        return StreamRemoval::Failed;
    }
}

bool IsStreamEntryName(WStringView name) noexcept { return name.find(u':') != WStringView::npos; }

}  // namespace kestrane
