/*
 * Opens and takes the lock beside the registry file and stores a one-line text record in it.
 * OpenLock leaves a descriptor in the shared FileState, WaitForLock then takes the flock on it,
 * and only under that lock should the record be read or written. Sync compares the record with
 * IdentityOf the file to choose between reading nothing, the appended part or the whole file.
 */
#include "platform/posix/registry/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/posix/registry/file_state.h"

namespace kestrane::posix_registry {
namespace {

constexpr size_t kRecordBytes = 256;

}  // namespace

Identity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

bool ReadRecord(int fd, Record& record) {
    char text[kRecordBytes + 1] = {};
    ssize_t n = pread(fd, text, kRecordBytes, 0);
    // A lock file just created is empty and holds no record yet.
    if (n <= 0) return false;
    text[n] = '\0';
    long long seconds = 0, nanoseconds = 0;
    int read = std::sscanf(text,
                           "kestrane registry lock 1 lineage=%" SCNx64 " generation=%" SCNu64 " device=%" SCNu64
                           " inode=%" SCNu64 " size=%" SCNu64 " mtime=%lld.%lld rewritten=%" SCNu64 " pending=%" SCNu64,
                           &record.lineage, &record.generation, &record.file.device, &record.file.inode,
                           &record.file.size, &seconds, &nanoseconds, &record.rewrittenSize, &record.pending);
    record.file.seconds = seconds;
    record.file.nanoseconds = nanoseconds;
    // All nine fields must parse. Zero is refused because Sync keeps lineage 0 in memory to mean
    // that no record matches. Fields parsed before a failure stay in `record`, and Sync still
    // counts its generation on from there.
    return read == 9 && record.lineage != 0;
}

bool WriteRecord(int fd, const Record& record) {
    char text[kRecordBytes + 1];
    int n =
        std::snprintf(text, sizeof text,
                      "kestrane registry lock 1 lineage=%016" PRIx64 " generation=%" PRIu64 " device=%" PRIu64
                      " inode=%" PRIu64 " size=%" PRIu64 " mtime=%lld.%09lld rewritten=%" PRIu64 " pending=%" PRIu64,
                      record.lineage, record.generation, record.file.device, record.file.inode, record.file.size,
                      static_cast<long long>(record.file.seconds), static_cast<long long>(record.file.nanoseconds),
                      record.rewrittenSize, record.pending);
    if (n < 0 || static_cast<size_t>(n) >= kRecordBytes) return false;
    // The padding covers the terminating NUL and whatever a longer earlier record left: with n =
    // 200, spaces fill 200 to 254 and the line feed lands at 255.
    std::memset(text + n, ' ', kRecordBytes - 1 - static_cast<size_t>(n));
    text[kRecordBytes - 1] = '\n';
    return pwrite(fd, text, kRecordBytes, 0) == static_cast<ssize_t>(kRecordBytes);
}

uint64_t NewLineage() {
    uint64_t value = 0;
    // A zero draw counts as a failure too, since ReadRecord would refuse that lineage.
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value) || value == 0)
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(getpid()) << 40) ^ 1;
    return value;
}

void OpenLock(FileState& s) {
    const std::string path = s.target + ".lock";
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    s.lockWritable = true;
    s.lockError = 0;
    // O_EXCL tells a lock created here from one already there, so that only a new one gets the
    // file's owner and mode. O_NONBLOCK keeps the open from hanging on a FIFO.
    s.lockFd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666));
    if (s.lockFd && s.exists) {
        // A new lock belongs to whoever owns the file (root may hand it on),
        // so that a run as root does not lock the file's owner out.
        if (fchown(s.lockFd.get(), s.info.st_uid, s.info.st_gid) == 0) fchmod(s.lockFd.get(), s.info.st_mode & 0666);
    }
    if (!s.lockFd && errno == EEXIST) s.lockFd.reset(open(path.c_str(), O_RDWR | flags));
    if (!s.lockFd) {
        // Saved before the next open can overwrite it: this is the reason the lock is not
        // writable.
        s.lockError = errno;
        s.lockWritable = false;
        // flock needs no write access: a lock that is only readable still
        // keeps the reads whole.
        s.lockFd.reset(open(path.c_str(), O_RDONLY | flags));
    }
    struct stat info {};
    // The read-only open also succeeds on a directory, which can hold no record.
    if (s.lockFd && (fstat(s.lockFd.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        s.lockFd.reset();
        s.lockWritable = false;
        s.lockError = EINVAL;
    }
}

Locking WaitForLock(FileState& s) {
    // With `lockStuck` set the deadline is already reached, yet the loop still tries the lock
    // once, because the time is checked after the attempt.
    const auto deadline = std::chrono::steady_clock::now() + (s.lockStuck ? std::chrono::seconds(0) : kLockWait);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (flock(s.lockFd.get(), LOCK_EX | LOCK_NB) == 0) {
            s.lockStuck = false;
            return Locking::Taken;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            // A file system without flock: as good as no lock file at all.
            s.lockError = error;
            return Locking::Unsupported;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            s.lockStuck = true;
            return Locking::TimedOut;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 200 microseconds up to 12800 and then stays at 20000, so a short
        // wait ends quickly and a long one costs little.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

// Reads `size` bytes from `offset` of the file Examine saw; none, with

}  // namespace kestrane::posix_registry
