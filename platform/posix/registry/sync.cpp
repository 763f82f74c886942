#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/registry/errors.h"
#include "platform/posix/registry/file_state.h"

namespace kestrane::posix_registry {
namespace {

// Reads `size` bytes from `offset` of the file Examine saw; none, with
// `error` set, when it cannot.
std::optional<std::string> ReadBytes(FileState& s, uint64_t offset, uint64_t size, int& error) {
    UniqueFd fd(open(s.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        error = errno;
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != s.info.st_ino) {
        error = EIO;  // replaced between the look and the open: a writer that keeps no lock
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd.get(), bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    fd.reset();
    bytes.resize(done);
    return bytes;
}

// Reads the whole file (its first `size` bytes) into the hive.
bool LoadWhole(FileState& s, Key& currentUser, uint64_t size) {
    s.loaded = false;
    Key hive;
    Document document;
    if (s.exists) {
        int error = 0;
        auto bytes = ReadBytes(s, 0, size, error);
        if (!bytes) {
            Fail(s, FromErrno(error), "cannot be read: " + Reason(error));
            return false;
        }
        Reader reader(hive, document, false);
        switch (reader.Read(*bytes)) {
        case ParseResult::Read: break;
        case ParseResult::NotRegistryText:
            Fail(s, kNotRegistryFile,
                 "does not begin with the line \"Windows Registry Editor Version 5.00\": it is not a registry file, "
                 "and it was left alone");
            return false;
        case ParseResult::TooDeep:
            Fail(s, kBadDatabase,
                 "holds a key " + std::to_string(reader.deepest()) + " levels deep (line " +
                     std::to_string(reader.line()) + "); the registry allows " + std::to_string(kMaxKeyDepth) +
                     ", so the file was left alone");
            return false;
        }
    }
    currentUser = std::move(hive);
    s.document = std::move(document);
    s.loaded = true;
    return true;
}

// Reads what was appended since this process last saw the file.
// False when the whole file must be read instead (which fails on its own if it must).
bool LoadAppended(FileState& s, Key& currentUser, uint64_t from, uint64_t to) {
    int error = 0;
    auto bytes = ReadBytes(s, from, to - from, error);
    if (!bytes || bytes->size() != to - from) return false;
    const bool endedWithLineBreak = s.document.endsWithLineBreak;
    if (Reader(currentUser, s.document, true).Read(*bytes) != ParseResult::Read) return false;
    if (bytes->empty()) s.document.endsWithLineBreak = endedWithLineBreak;
    return true;
}

}  // namespace

void Sync(FileState& s, Key& currentUser) {
    Record record;
    const bool locked = static_cast<bool>(s.lockFd);
    bool haveRecord = locked && ReadRecord(s.lockFd.get(), record);
    if (!Examine(s)) return;
    uint64_t committed = s.exists ? static_cast<uint64_t>(s.info.st_size) : 0;

    // A writer that died in the middle of an append left bytes beyond what
    // it committed: they are cut off, or at least not read.
    if (haveRecord && record.pending != 0) {
        const Identity now = IdentityOf(s.info);
        if (s.exists && now.device == record.file.device && now.inode == record.file.inode &&
            record.file.size <= now.size && now.size <= record.pending) {
            committed = record.file.size;
            UniqueFd fd(s.lockWritable ? open(s.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
            if (fd) {
                struct stat info {};
                if (ftruncate(fd.get(), static_cast<off_t>(committed)) == 0 && fstat(fd.get(), &info) == 0) {
                    s.info = info;
                    record.file = IdentityOf(info);
                    record.pending = 0;
                    if (!WriteRecord(s.lockFd.get(), record)) haveRecord = false;
                }
            }
        } else {
            haveRecord = false;  // the file was replaced since: the record tells nothing
        }
    }

    Identity now = s.exists ? IdentityOf(s.info) : Identity{};
    now.size = committed;
    const bool recordIsTheFile = haveRecord && record.pending == 0 && record.file == now;
    if (s.loaded && recordIsTheFile && record.lineage == s.seen.lineage) {
        if (record.generation == s.seen.generation && now == s.seen.file) return;
        // Only appended to since: read what was added.
        if (s.exists && now.device == s.seen.file.device && now.inode == s.seen.file.inode &&
            s.seen.file.size <= now.size && LoadAppended(s, currentUser, s.seen.file.size, now.size)) {
            s.seen = record;
            return;
        }
    }
    if (!LoadWhole(s, currentUser, committed)) return;
    if (recordIsTheFile) {
        s.seen = record;
        return;
    }
    // No record, or the file changed without one: a new lineage, so that
    // every process reads the whole file again.
    Record renewed{NewLineage(), record.generation + 1, now, now.size, 0};
    s.seen = renewed;
    if (!s.lockWritable || !WriteRecord(s.lockFd.get(), renewed))
        s.seen.lineage = 0;  // matches no record: read again next time
}

}  // namespace kestrane::posix_registry
