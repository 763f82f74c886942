#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/posix/registry/errors.h"
#include "platform/posix/registry/file_state.h"

namespace kestrane::posix_registry {
namespace {

bool CloseDirectory(DIR* dir) noexcept { return closedir(dir) == 0; }
using UniqueDir = UniqueResource<DIR*, &CloseDirectory>;

bool WriteAll(int fd, const std::string& bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LSTATUS Append(FileState& s, std::string bytes) {
    // The change must begin a line of its own, and not be taken into wrapped
    // data the file ends with.
    if (s.document.endsInWrap) bytes = Encode(kLineEnd, s.document.encoding) + bytes;
    if (!s.document.endsWithLineBreak) bytes = Encode(kLineEnd, s.document.encoding) + bytes;
    UniqueFd fd(open(s.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return Fail(s, FromErrno(errno), "cannot be written: " + Reason(errno));
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fail(s, kIoFailed, "changed while it was being written");
    Record record = s.seen;
    const uint64_t start = static_cast<uint64_t>(info.st_size);
    // Someone who keeps no record changed the file since this call read it:
    // the change still goes at its end, and every process reads it anew.
    const bool outside = IdentityOf(info) != s.seen.file;
    if (outside) record.lineage = NewLineage();
    record.pending = start + bytes.size();
    if (!WriteRecord(s.lockFd.get(), record)) {
        int error = errno;
        return Fail(s, FromErrno(error), "cannot be written: its lock file cannot be updated: " + Reason(error));
    }
    if (!WriteAll(fd.get(), bytes, start) || fdatasync(fd.get()) != 0) {
        int error = errno;
        // Nothing of a failed write stays: cut back to where it began.
        if (ftruncate(fd.get(), static_cast<off_t>(start)) == 0 && fstat(fd.get(), &info) == 0)
            record.file = IdentityOf(info);
        record.pending = 0;
        record.lineage = NewLineage();
        WriteRecord(s.lockFd.get(), record);
        return Fail(s, FromErrno(error), "cannot be written: " + Reason(error));
    }
    if (fstat(fd.get(), &info) != 0) info.st_size = static_cast<off_t>(start + bytes.size());
    record.file = IdentityOf(info);
    record.generation += 1;
    record.pending = 0;
    if (!WriteRecord(s.lockFd.get(), record)) {
        // Without the record, others would take the change for a torn one.
        int error = errno;
        if (ftruncate(fd.get(), static_cast<off_t>(start)) != 0) error = errno;
        return Fail(s, FromErrno(error), "cannot be written: its lock file cannot be updated: " + Reason(error));
    }
    s.seen = record;
    s.info = info;
    s.document.endsWithLineBreak = true;
    s.document.endsInWrap = false;
    if (outside) s.loaded = false;
    return ERROR_SUCCESS;
}

namespace {

// Temporary files of writers that died before their rename; safe to remove
// under the lock, since every writer holds it from creation to rename.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
    UniqueDir dir(opendir(folder.c_str()));
    if (!dir) return;
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 16 && name.substr(0, prefix.size()) == prefix &&
            name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos)
            unlinkat(dirfd(dir.get()), entry->d_name, 0);
    }
}

}  // namespace

LSTATUS Rewrite(FileState& s, const Key& currentUser) {
    const Document& d = s.document;
    std::string bytes = d.hasHeader ? d.before : HeaderBytes(d.encoding);
    CloseLastLine(bytes, d.encoding);
    AppendHive(currentUser, d.encoding, bytes);
    bytes += d.after;
    CloseLastLine(bytes, d.encoding);

    const std::string folder = Folder(s.target);
    const std::string name = s.target.substr(s.target.rfind('/') == std::string::npos ? 0 : s.target.rfind('/') + 1);
    const std::string prefix = name + ".tmp-";
    RemoveLeftovers(folder, prefix);
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016" PRIx64, NewLineage());
        temporary = folder + "/" + prefix + suffix;
        // Never an existing name, never through a link: a planted file is not ours to write.
        fd.reset(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd)
        return Fail(s, FromErrno(errno),
                    "cannot be written: its folder " + folder + " refuses a new file: " + Reason(errno));
    auto failed = [&](const std::string& what) {
        int error = errno;
        fd.reset();
        unlink(temporary.c_str());
        return Fail(s, FromErrno(error), "cannot be written: " + what + ": " + Reason(error));
    };
    if (s.exists) {
        // The owner where this process may keep it (root may), then the permissions.
        if (fchown(fd.get(), s.info.st_uid, s.info.st_gid) != 0) {
            // Not ours to hand on: the copy stays this user's, as any new file would.
        }
        if (fchmod(fd.get(), s.info.st_mode & 07777) != 0) return failed("its permissions cannot be kept");
    }
    if (!WriteAll(fd.get(), bytes, 0) || fsync(fd.get()) != 0) return failed("the new copy cannot be written");
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) return failed("the new copy cannot be examined");
    if (rename(temporary.c_str(), s.target.c_str()) != 0) return failed("the new copy cannot replace it");
    fd.reset();
    // The rename lasts only once the folder is on disk.
    if (UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) fsync(dir.get());
    Record record{NewLineage(), s.seen.generation + 1, IdentityOf(info), static_cast<uint64_t>(info.st_size), 0};
    s.seen = record;
    if (!WriteRecord(s.lockFd.get(), record)) s.seen.lineage = 0;
    s.exists = true;
    s.info = info;
    if (!s.document.hasHeader) {
        s.document.before = HeaderBytes(s.document.encoding);
        s.document.hasHeader = true;
    }
    s.document.strayByte = false;
    s.document.endsWithLineBreak = true;
    s.document.endsInWrap = false;
    return ERROR_SUCCESS;
}

}  // namespace kestrane::posix_registry
