/*
 * Ties the in-memory current-user hive to a registry file for the length of one call.
 * BeginFileCall finds the file, tries for its lock and hands over to Sync; CommitFileChange then
 * appends the one change or has the whole file written anew; EndFileCall lets the lock go. They
 * share a single FileState: its status carries a failure from the start of a call to its commit,
 * and clearing its loaded flag makes a later call read the file again.
 */
#include "platform/posix/registry/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/posix/registry/errors.h"
#include "platform/posix/registry/file_state.h"

namespace kestrane::posix_registry {

constinit std::optional<uint64_t> g_rewriteThreshold;

FileState& TheState() {
    static FileState state;
    return state;
}

namespace {

constexpr int kMostLinksFollowed = 40;
// The file is written anew once what was appended outgrows the rest of it,
// and not before this much was appended.
constexpr uint64_t kLeastAppendedBeforeRewrite = 1u << 20;

}  // namespace

// The status is overwritten each time, but the text of the first failure stays until
// TakeFileFailure collects it, so a later consequence does not hide the cause. The status is
// handed back so that a caller can fail and assign in one step.
LSTATUS Fail(FileState& s, LSTATUS status, const std::string& why) {
    s.status = status;
    if (!s.failure) s.failure = "the registry file " + s.configured + " " + why;
    return status;
}

std::string Reason(int error) { return std::strerror(error); }

// "hkcu.reg" gives ".", "/hkcu.reg" gives "/", and "/x/hkcu.reg" gives "/x".
std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Follows symbolic links to the file they end at, which need not exist.
int FollowLinks(const std::string& path, std::string& target) {
    // Returns 0 or an errno. Links that form a circle use up the rounds and end in ELOOP.
    target = path;
    for (int i = 0; i < kMostLinksFollowed; ++i) {
        struct stat info {};
        // A missing end counts as found, since the first write may create the file there.
        if (lstat(target.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        // One byte more than the link needs: if readlink fills even that, the text may be cut
        // short, and following it could lead to another file. A link that reports size 0 gets 256
        // bytes.
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the folder of the link itself: /x/a.reg pointing to
        // ../y/b.reg becomes /x/../y/b.reg.
        target = link.front() == '/' ? link : Folder(target) + "/" + link;
    }
    return ELOOP;
}

const char* TypeName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

// Returns false only after Fail has recorded why. A missing file is a success with exists false,
// which lets a later commit create it.
bool Examine(FileState& s) {
    struct stat info {};
    if (lstat(s.target.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            Fail(s, FromErrno(errno), "cannot be examined: " + Reason(errno));
            return false;
        }
        s.exists = false;
        s.info = {};
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        Fail(s, ERROR_ACCESS_DENIED, "is a folder, not a registry file");
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        // Not even opened: a FIFO would block its reader, a device may act.
        Fail(s, kNotRegistryFile,
             std::string("is ") + TypeName(info.st_mode) + ", not a regular file; it was left alone");
        return false;
    }
    s.exists = true;
    s.info = info;
    return true;
}

// The variable is read on every call, so a changed name takes effect at the next one. Being
// noexcept, it reports trouble through s.status, which FileCallStatus passes on.
void BeginFileCall(Key& currentUser) noexcept {
    FileState& s = TheState();
    s.active = false;
    s.status = ERROR_SUCCESS;
    try {
        const char* named = std::getenv(kRegistryFileVariable);
        if (named == nullptr || *named == '\0') {
            // Forgetting the name and the load means that naming the same file again later reads
            // it afresh.
            s.configured.clear();
            s.loaded = false;
            return;
        }
        s.active = true;
        if (s.configured != named) {
            s.configured = named;
            s.loaded = false;
        }
        std::string target;
        if (int error = FollowLinks(s.configured, target); error != 0) {
            Fail(s, FromErrno(error), "cannot be found through its symbolic links: " + Reason(error));
            return;
        }
        // The name may be unchanged while a link behind it now leads to another file, so the
        // resolved path is compared too.
        if (target != s.target) {
            s.target = std::move(target);
            s.loaded = false;
        }
        if (!Examine(s)) return;
        OpenLock(s);
        const Locking locking = s.lockFd ? WaitForLock(s) : Locking::Unsupported;
        // Dropping the descriptor is what makes CommitFileChange refuse to write, while reading
        // may go on.
        if (locking != Locking::Taken && s.lockFd) {
            s.lockFd.reset();
            s.lockWritable = false;
        }
        if (locking == Locking::TimedOut) {
            Fail(s, kLockViolation,
                 "is locked by another process (" + s.target + ".lock); gave up after waiting " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLockWait).count()) + " s");
            return;
        }
        // Without a lock the file is still read, whole every time: writers
        // replace it or append to it, and neither leaves a reader a torn line
        // it would keep.
        Sync(s, currentUser);
    } catch (...) {
        Fail(s, ERROR_NOT_ENOUGH_MEMORY, "cannot be read: out of memory");
    }
}

void EndFileCall() noexcept {
    FileState& s = TheState();
    if (s.lockFd) {
        flock(s.lockFd.get(), LOCK_UN);
        s.lockFd.reset();
    }
    s.active = false;
}

LSTATUS FileCallStatus() noexcept { return TheState().status; }

// Expects the hive to hold the change already. Without a file in use it succeeds at once, and a
// failure from BeginFileCall is returned unchanged.
LSTATUS CommitFileChange(const Key& currentUser, const FileChange& change) noexcept {
    FileState& s = TheState();
    if (!s.active) return ERROR_SUCCESS;
    if (s.status != ERROR_SUCCESS) return s.status;
    LSTATUS status = ERROR_SUCCESS;
    try {
        // The lock lies beside the file, so a missing folder shows up first as a failure to open
        // the lock; this case names the folder instead.
        if (!s.lockFd && !s.exists && (s.lockError == ENOENT || s.lockError == ENOTDIR)) {
            status = Fail(s, kPathNotFound, "cannot be created: its folder " + Folder(s.target) + " does not exist");
        } else if (!s.lockFd || !s.lockWritable) {
            // A lock that is a link or no regular file is refused like one of another user's.
            const int error = s.lockError == EINVAL || s.lockError == ELOOP ? EACCES : s.lockError;
            status = Fail(s, FromErrno(error),
                          "cannot be written: its lock " + s.target + ".lock cannot be " +
                              (!s.lockFd ? "taken" : "written") + " (" +
                              (s.lockError == EINVAL ? std::string("not a regular file") : Reason(s.lockError)) + ")");
        } else if (s.exists && faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0) {
            // Checked before any write because renaming a new file over the old one needs rights
            // on the folder only, so a read-only file could otherwise be replaced.
            status = Fail(s, FromErrno(errno), "cannot be written: " + Reason(errno));
        } else {
            bool writable = true;
            std::string bytes = ChangeText(change, s.document.encoding, writable);
            if (!writable) {
                status = Fail(s, kBadKey, "cannot hold a key name with a control character");
            } else {
                // A file now smaller than when last written anew counts as 0 appended; the
                // unsigned subtraction would wrap round to a huge number.
                const uint64_t appended =
                    s.seen.file.size > s.seen.rewrittenSize ? s.seen.file.size - s.seen.rewrittenSize : 0;
                const bool canAppend = s.exists && s.document.hasHeader && !s.document.strayByte;
                // With 300,000 bytes at the last rewrite and no threshold set, room is 1,048,576.
                // If the file has grown to 1,300,000, then 1,000,000 were appended, and a change
                // of 60,000 more brings on a rewrite.
                const uint64_t room =
                    g_rewriteThreshold.value_or(std::max<uint64_t>(s.seen.rewrittenSize, kLeastAppendedBeforeRewrite));
                const bool outgrown = appended + bytes.size() > room;
                if (!canAppend || outgrown) {
                    // Takes the hive rather than the change's text, as the hive already includes
                    // the change.
                    status = Rewrite(s, currentUser);
                    // A folder that takes no new file still takes appends.
                    if (status != ERROR_SUCCESS && canAppend) {
                        // The failed rewrite may have left its status and text behind; both are
                        // cleared so that an append that works does not leave the call marked as
                        // failed.
                        s.status = ERROR_SUCCESS;
                        s.failure.reset();
                        status = Append(s, std::move(bytes));
                    }
                } else {
                    status = Append(s, std::move(bytes));
                }
            }
        }
    } catch (...) {
        status = Fail(s, ERROR_NOT_ENOUGH_MEMORY, "cannot be written: out of memory");
    }
    if (status != ERROR_SUCCESS) s.loaded = false;
    return status;
}

void ForgetFileState() noexcept { TheState().loaded = false; }

std::optional<std::string> TakeFileFailure() {
    FileState& s = TheState();
    // A moved-from optional still counts as holding a value, so without the reset below Fail would
    // not store the next failure's text.
    std::optional<std::string> failure = std::move(s.failure);
    s.failure.reset();
    return failure;
}

}  // namespace kestrane::posix_registry
