#pragma once
// The lock file beside the registry file: every call holds its flock, and
// every writer keeps in it a record of what the file looked like after the
// write, so that other processes can tell whether, and how, it moved.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>

namespace kestrane::posix_registry {

struct FileState;

// A process that holds the lock longer than this is taken to be stuck: the
// call fails rather than hang its host, and later calls do not wait at all
// until the lock is free again.
inline constexpr auto kLockWait = std::chrono::seconds(2);

struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;  // modification time
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& info);

// Updated by every writer under the lock. `lineage` is renewed whenever the
// file is written anew or was found changed by someone who did not keep the
// record; while it stays, the file only grew by appended changes.
struct Record {
    uint64_t lineage = 0;
    uint64_t generation = 0;
    Identity file;               // the file after the last write; zero when there was none
    uint64_t rewrittenSize = 0;  // its size when it was last written anew
    uint64_t pending = 0;        // while an append is under way, the size it gives; else 0
};

bool ReadRecord(int fd, Record& record);
// One write of a fixed size at the start, so that a reader sees either record whole.
bool WriteRecord(int fd, const Record& record);
uint64_t NewLineage();

// Opens "<target>.lock" into `s.lockFd`, creating it when it is missing;
// read-only, or not at all, when that is all it allows (`s.lockError` says why).
void OpenLock(FileState& s);

enum class Locking { Taken, TimedOut, Unsupported };
Locking WaitForLock(FileState& s);

}  // namespace kestrane::posix_registry
