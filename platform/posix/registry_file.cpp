#include "platform/posix/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/posix/registry_testing.h"
#include "platform/regedit_format.h"

namespace posix_registry {
namespace {

constexpr WStringView kRootName = WIDE("HKEY_CURRENT_USER");
constexpr WStringView kLineEnd = WIDE("\r\n");

// A process that holds the lock longer than this is taken to be stuck: the
// call fails rather than hang its host, and later calls do not wait at all
// until the lock is free again.
constexpr auto kLockWait = std::chrono::seconds(2);
// The file is written anew once what was appended outgrows the rest of it,
// and not before this much was appended.
constexpr uint64_t kLeastAppendedBeforeRewrite = 1u << 20;
constexpr size_t kRecordBytes = 256;
constexpr int kMostLinksFollowed = 40;

// Win32 codes the posix headers do not name.
constexpr LSTATUS kPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
constexpr LSTATUS kWriteProtect = 19;       // ERROR_WRITE_PROTECT
constexpr LSTATUS kLockViolation = 33;      // ERROR_LOCK_VIOLATION
constexpr LSTATUS kDiskFull = 112;          // ERROR_DISK_FULL
constexpr LSTATUS kNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
constexpr LSTATUS kFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE
constexpr LSTATUS kBadDatabase = 1009;      // ERROR_BADDB
constexpr LSTATUS kBadKey = 1010;           // ERROR_BADKEY
constexpr LSTATUS kIoFailed = 1016;         // ERROR_REGISTRY_IO_FAILED
constexpr LSTATUS kNotRegistryFile = 1017;  // ERROR_NOT_REGISTRY_FILE
constexpr LSTATUS kCannotResolve = 1921;    // ERROR_CANT_RESOLVE_FILENAME

LSTATUS FromErrno(int error) {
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

// --- the file's text

enum class Encoding { Utf8, Utf16 };

std::string Encode(WStringView text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return ToUtf8(text);
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (WChar c : text) {
        auto unit = static_cast<uint16_t>(c);
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool EndsWithLineBreak(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Utf8) return !bytes.empty() && bytes.back() == '\n';
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\n' && bytes.back() == '\0';
}

void EnsureLineBreak(std::string& bytes, Encoding encoding) {
    if (!bytes.empty() && !EndsWithLineBreak(bytes, encoding)) bytes += Encode(kLineEnd, encoding);
}

// Whether the last line of `bytes` ends in the "\" of wrapped hex data, so
// that whatever line came next would be read as part of it.
bool LastLineWraps(std::string_view bytes, Encoding encoding) {
    const size_t unit = encoding == Encoding::Utf16 ? 2 : 1;
    if (EndsWithLineBreak(bytes, encoding)) bytes.remove_suffix(unit);
    size_t start = bytes.size();
    while (start >= unit && !(bytes[start - unit] == '\n' && (unit == 1 || bytes[start - 1] == '\0'))) start -= unit;
    std::string_view last = bytes.substr(start);
    WString text;
    if (encoding == Encoding::Utf8) {
        text = FromUtf8(last);
    } else {
        for (size_t i = 0; i + 1 < last.size(); i += 2)
            text.push_back(static_cast<WChar>(static_cast<uint8_t>(last[i]) | (static_cast<uint8_t>(last[i + 1]) << 8)));
    }
    WString joined;
    return regedit::JoinLine(joined, text);
}

// Ends `bytes` with a whole line that nothing after it joins: a blank line
// closes wrapped data left open.
void CloseLastLine(std::string& bytes, Encoding encoding) {
    EnsureLineBreak(bytes, encoding);
    if (LastLineWraps(bytes, encoding)) bytes += Encode(kLineEnd, encoding);
}

// Key names are printable on Windows; one with a control character cannot
// be written as a section line either.
bool PrintableName(WStringView name) {
    for (WChar c : name)
        if (c < 0x20) return false;
    return true;
}

bool IsRootPath(WStringView path, WStringView& below) {
    if (path.size() < kRootName.size() || !EqualsIgnoringAsciiCase(path.substr(0, kRootName.size()), kRootName)) return false;
    below = path.substr(kRootName.size());
    return below.empty() || below.front() == WIDE('\\');
}

WString JoinedPath(const std::vector<WString>& pieces) {
    WString path(kRootName);
    for (const auto& piece : pieces) {
        path.push_back(WIDE('\\'));
        path += piece;
    }
    return path;
}

// What a file holds besides the current user's keys, and how to write to it.
struct Document {
    Encoding encoding = Encoding::Utf8;
    bool hasHeader = false;   // false: empty, or nothing but blank lines
    bool strayByte = false;   // UTF-16 of an odd length: the last byte belongs to no character
    std::string before;       // up to the first section of the current user's, byte for byte
    std::string after;        // what the registry does not own after it, byte for byte
    bool endsWithLineBreak = true;
    bool endsInWrap = false;  // its last line is wrapped data left open
};

enum class ParseResult { Read, NotRegistryText, TooDeep };

// Reads the file's lines into `hive` and `document`. With `onlyChanges`,
// the bytes are what was appended since the last read: they may hold
// nothing but sections of the current user's and their values, or the
// result is NotRegistryText (then the whole file must be read again).
class Reader {
public:
    Reader(Key& hive, Document& document, bool onlyChanges)
        : hive_(hive), document_(document), onlyChanges_(onlyChanges), sawHeader_(onlyChanges) {}

    ParseResult Read(std::string_view bytes) {
        size_t pos = 0;
        size_t byteOrderMark = 0;
        if (!onlyChanges_) {
            document_.encoding = Encoding::Utf8;
            if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
                document_.encoding = Encoding::Utf16;
                pos = 2;
                document_.strayByte = (bytes.size() - 2) % 2 != 0;
                if (document_.strayByte) bytes.remove_suffix(1);
            } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
                pos = 3;
            }
            byteOrderMark = pos;
            document_.before.assign(bytes.substr(0, pos));
        }
        const Encoding encoding = document_.encoding;
        const size_t unit = encoding == Encoding::Utf16 ? 2 : 1;
        WString logical;
        size_t logicalStart = pos;
        bool continuing = false;
        while (pos < bytes.size()) {
            size_t end = pos;
            while (end < bytes.size() && !(bytes[end] == '\n' && (unit == 1 || bytes[end + 1] == '\0'))) end += unit;
            const size_t next = end < bytes.size() ? end + unit : end;
            WString physical = Decode(bytes.substr(pos, end - pos));
            if (!continuing) {
                logical.clear();
                logicalStart = pos;
            }
            continuing = regedit::JoinLine(logical, physical);
            pos = next;
            if (continuing && pos < bytes.size()) continue;
            document_.endsInWrap = continuing;
            if (ParseResult r = Take(logical, bytes.substr(logicalStart, pos - logicalStart)); r != ParseResult::Read)
                return r;
            continuing = false;
        }
        if (!onlyChanges_ && !sawHeader_) {
            // Blank lines alone: an empty registry, written anew at the first write.
            document_.hasHeader = false;
            document_.before.clear();
            document_.after.clear();
        }
        document_.endsWithLineBreak = bytes.size() <= byteOrderMark || EndsWithLineBreak(bytes, encoding);
        return ParseResult::Read;
    }

    size_t deepest() const { return deepest_; }
    size_t line() const { return lineNumber_; }

private:
    enum class State { Foreign, Ours, Deleted };

    WString Decode(std::string_view raw) const {
        if (document_.encoding == Encoding::Utf8) return FromUtf8(raw);
        WString text;
        text.reserve(raw.size() / 2);
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            text.push_back(static_cast<WChar>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8)));
        return text;
    }

    // Whether the line's bytes decode to text that gives them back: a line
    // that is not UTF-8 is kept as it is rather than read.
    bool Faithful(std::string_view raw) const {
        return document_.encoding == Encoding::Utf16 || ToUtf8(FromUtf8(raw)) == raw;
    }

    void KeepForeign(std::string_view raw) { (seenOurs_ ? document_.after : document_.before).append(raw); }

    ParseResult Take(const WString& text, std::string_view raw) {
        ++lineNumber_;
        regedit::Line line = regedit::ReadLine(text);
        if (!sawHeader_) {
            if (line.kind == regedit::Line::Kind::Blank) {
                document_.before.append(raw);
                return ParseResult::Read;
            }
            if (line.kind != regedit::Line::Kind::Header) return ParseResult::NotRegistryText;
            sawHeader_ = true;
            document_.hasHeader = true;
            document_.before.append(raw);
            return ParseResult::Read;
        }
        // A line that opens with a bracket but names no key ends the section
        // before it, as the registry editor reads it.
        if (!text.empty() && text.front() == WIDE('[') && line.kind != regedit::Line::Kind::Key &&
            line.kind != regedit::Line::Kind::DeletedKey) {
            if (onlyChanges_) return ParseResult::NotRegistryText;
            state_ = State::Foreign;
            KeepForeign(raw);
            return ParseResult::Read;
        }
        WStringView below;
        switch (line.kind) {
        case regedit::Line::Kind::Key:
            if (!IsRootPath(line.keyPath, below) || !PrintableName(below) || !Faithful(raw)) break;
            {
                auto pieces = SplitPath(below);
                deepest_ = std::max(deepest_, pieces.size());
                if (pieces.size() > kMaxKeyDepth) return ParseResult::TooDeep;
                current_ = &hive_;
                for (auto& piece : pieces) {
                    auto found = current_->subkeys.find(piece);
                    if (found == current_->subkeys.end())
                        found = current_->subkeys.emplace(std::move(piece), std::make_unique<Key>()).first;
                    current_ = found->second.get();
                }
            }
            state_ = State::Ours;
            seenOurs_ = true;
            return ParseResult::Read;
        case regedit::Line::Kind::DeletedKey:
            if (!IsRootPath(line.keyPath, below) || !PrintableName(below) || !Faithful(raw)) break;
            Delete(SplitPath(below));
            state_ = State::Deleted;
            seenOurs_ = true;
            return ParseResult::Read;
        default:
            if (state_ == State::Foreign) break;
            if (state_ == State::Deleted) return ParseResult::Read;  // goes with the key
            if (line.kind == regedit::Line::Kind::Blank) return ParseResult::Read;
            // A name with a NUL in it is one no Win32 call can ask for.
            if ((line.kind == regedit::Line::Kind::Value || line.kind == regedit::Line::Kind::DeletedValue) &&
                Faithful(raw) && line.value.name.find(WChar(0)) == WString::npos) {
                Apply(line);
                return ParseResult::Read;
            }
            if (onlyChanges_) return ParseResult::NotRegistryText;
            current_->fileLines.append(raw);
            EnsureLineBreak(current_->fileLines, document_.encoding);
            return ParseResult::Read;
        }
        // A line the registry does not own: another root's section and what
        // follows it, or a line before the first section.
        if (onlyChanges_) return ParseResult::NotRegistryText;
        if (line.kind == regedit::Line::Kind::Key || line.kind == regedit::Line::Kind::DeletedKey) state_ = State::Foreign;
        KeepForeign(raw);
        return ParseResult::Read;
    }

    // Each value line looks its name up in the key's values: through an
    // index of the key being read, so that a key of many values loads in
    // n log n rather than n squared.
    void Apply(regedit::Line& line) {
        auto& values = current_->values;
        if (indexed_ != current_) {
            positions_.clear();
            for (size_t i = 0; i < values.size(); ++i) positions_.emplace(values[i].name, i);
            indexed_ = current_;
        }
        const auto found = positions_.find(line.value.name);
        if (line.kind == regedit::Line::Kind::DeletedValue) {
            if (found == positions_.end()) return;
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(found->second));
            indexed_ = nullptr;  // the positions after it moved
            return;
        }
        if (found != positions_.end()) {
            values[found->second].type = line.value.type;
            values[found->second].bytes = std::move(line.value.bytes);
        } else {
            positions_.emplace(line.value.name, values.size());
            values.push_back(Value{std::move(line.value.name), line.value.type, std::move(line.value.bytes)});
        }
    }

    void Delete(const std::vector<WString>& pieces) {
        indexed_ = nullptr;  // the key it indexes may go with them
        if (pieces.empty()) {
            hive_ = Key{};
            return;
        }
        Key* parent = &hive_;
        for (size_t i = 0; i + 1 < pieces.size() && parent != nullptr; ++i) {
            auto found = parent->subkeys.find(pieces[i]);
            parent = found == parent->subkeys.end() ? nullptr : found->second.get();
        }
        if (parent != nullptr) parent->subkeys.erase(pieces.back());
    }

    Key& hive_;
    Document& document_;
    const bool onlyChanges_;
    bool sawHeader_;
    bool seenOurs_ = false;
    State state_ = State::Foreign;
    Key* current_ = nullptr;
    const Key* indexed_ = nullptr;  // the key `positions_` indexes
    std::map<WString, size_t, CaseInsensitiveLess> positions_;
    size_t deepest_ = 0;
    size_t lineNumber_ = 0;
};

void AppendSection(const Key& key, const WString& path, Encoding encoding, std::string& out) {
    WString text = regedit::FormatKeyLine(path);
    for (const auto& value : key.values) text += regedit::FormatValueLine({value.name, value.type, value.bytes});
    out += Encode(text, encoding);
    out += key.fileLines;
    out += Encode(kLineEnd, encoding);
}

// The current user's keys as sections, each followed by a blank line: the
// root only for values or lines of its own, every other key even when empty
// so that it still exists after a reload. Depth first in name order, without
// recursion.
void AppendHive(const Key& root, Encoding encoding, std::string& out) {
    struct Frame {
        const Key* key;
        std::map<WString, std::unique_ptr<Key>, CaseInsensitiveLess>::const_iterator next;
        size_t pathLength;
    };
    WString path(kRootName);
    if (!root.values.empty() || !root.fileLines.empty()) AppendSection(root, path, encoding, out);
    std::vector<Frame> frames{{&root, root.subkeys.begin(), path.size()}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.key->subkeys.end()) {
            frames.pop_back();
            continue;
        }
        const auto& [name, subkey] = *frame.next++;
        path.resize(frame.pathLength);
        path += WIDE("\\");
        path += name;
        AppendSection(*subkey, path, encoding, out);
        frames.push_back({subkey.get(), subkey->subkeys.begin(), path.size()});
    }
}

std::string HeaderBytes(Encoding encoding) {
    std::string bytes = encoding == Encoding::Utf16 ? "\xFF\xFE" : "";
    return bytes + Encode(WString(WIDE("Windows Registry Editor Version 5.00")) + WString(kLineEnd) + WString(kLineEnd),
                          encoding);
}

// --- the lock file's record

struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t seconds = 0, nanoseconds = 0;  // modification time
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<uint64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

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

bool ReadRecord(int fd, Record& record) {
    char text[kRecordBytes + 1] = {};
    ssize_t n = pread(fd, text, kRecordBytes, 0);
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
    return read == 9 && record.lineage != 0;
}

// One write of a fixed size at the start, so that a reader sees either record whole.
bool WriteRecord(int fd, const Record& record) {
    char text[kRecordBytes + 1];
    int n = std::snprintf(text, sizeof text,
                          "kestrane registry lock 1 lineage=%016" PRIx64 " generation=%" PRIu64 " device=%" PRIu64
                          " inode=%" PRIu64 " size=%" PRIu64 " mtime=%lld.%09lld rewritten=%" PRIu64
                          " pending=%" PRIu64,
                          record.lineage, record.generation, record.file.device, record.file.inode, record.file.size,
                          static_cast<long long>(record.file.seconds), static_cast<long long>(record.file.nanoseconds),
                          record.rewrittenSize, record.pending);
    if (n < 0 || static_cast<size_t>(n) >= kRecordBytes) return false;
    std::memset(text + n, ' ', kRecordBytes - 1 - static_cast<size_t>(n));
    text[kRecordBytes - 1] = '\n';
    return pwrite(fd, text, kRecordBytes, 0) == static_cast<ssize_t>(kRecordBytes);
}

uint64_t NewLineage() {
    uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value) || value == 0)
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(getpid()) << 40) ^ 1;
    return value;
}

// --- what this process knows of the file between calls

struct FileState {
    std::string configured;  // KESTRANE_REGISTRY_FILE as last seen; empty while unset
    std::string target;      // the file itself, symbolic links followed

    bool loaded = false;  // the hive in memory, `document` and `seen` describe the file
    bool exists = false;
    Document document;
    Record seen;  // the record as of the last read or write; seen.file is the file then
    struct stat info {};

    // This call.
    bool active = false;
    LSTATUS status = ERROR_SUCCESS;
    int lockFd = -1;
    bool lockWritable = false;
    int lockError = 0;  // why there is no lock, or no writable one
    // The last wait for the lock ran out: until it is free again, calls try
    // it once instead of waiting.
    bool lockStuck = false;

    std::optional<std::string> failure;
};

FileState& TheState() {
    static FileState state;
    return state;
}

std::optional<uint64_t>& RewriteThreshold() {
    static std::optional<uint64_t> threshold;
    return threshold;
}

LSTATUS Fail(FileState& s, LSTATUS status, const std::string& why) {
    s.status = status;
    if (!s.failure) s.failure = "the registry file " + s.configured + " " + why;
    return status;
}

std::string Reason(int error) { return std::strerror(error); }

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they end at, which need not exist.
int FollowLinks(const std::string& path, std::string& target) {
    target = path;
    for (int i = 0; i < kMostLinksFollowed; ++i) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
        link.resize(static_cast<size_t>(n));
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

// Looks at what lies at the target; false when the call must fail.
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
        Fail(s, kNotRegistryFile, std::string("is ") + TypeName(info.st_mode) + ", not a regular file; it was left alone");
        return false;
    }
    s.exists = true;
    s.info = info;
    return true;
}

void OpenLock(FileState& s) {
    const std::string path = s.target + ".lock";
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    s.lockWritable = true;
    s.lockError = 0;
    s.lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);
    if (s.lockFd >= 0 && s.exists) {
        // A new lock belongs to whoever owns the file (root may hand it on),
        // so that a run as root does not lock the file's owner out.
        if (fchown(s.lockFd, s.info.st_uid, s.info.st_gid) == 0) fchmod(s.lockFd, s.info.st_mode & 0666);
    }
    if (s.lockFd < 0 && errno == EEXIST) s.lockFd = open(path.c_str(), O_RDWR | flags);
    if (s.lockFd < 0) {
        s.lockError = errno;
        s.lockWritable = false;
        // flock needs no write access: a lock that is only readable still
        // keeps the reads whole.
        s.lockFd = open(path.c_str(), O_RDONLY | flags);
    }
    struct stat info {};
    if (s.lockFd >= 0 && (fstat(s.lockFd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(s.lockFd);
        s.lockFd = -1;
        s.lockWritable = false;
        s.lockError = EINVAL;
    }
}

enum class Locking { Taken, TimedOut, Unsupported };

Locking WaitForLock(FileState& s) {
    const auto deadline = std::chrono::steady_clock::now() + (s.lockStuck ? std::chrono::seconds(0) : kLockWait);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (flock(s.lockFd, LOCK_EX | LOCK_NB) == 0) {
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
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

// Reads `size` bytes from `offset` of the file Examine saw; none, with
// `error` set, when it cannot.
std::optional<std::string> ReadBytes(FileState& s, uint64_t offset, uint64_t size, int& error) {
    int fd = open(s.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != s.info.st_ino) {
        close(fd);
        error = EIO;  // replaced between the look and the open: a writer that keeps no lock
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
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

void Sync(FileState& s, Key& currentUser) {
    Record record;
    const bool locked = s.lockFd >= 0;
    bool haveRecord = locked && ReadRecord(s.lockFd, record);
    if (!Examine(s)) return;
    uint64_t committed = s.exists ? static_cast<uint64_t>(s.info.st_size) : 0;

    // A writer that died in the middle of an append left bytes beyond what
    // it committed: they are cut off, or at least not read.
    if (haveRecord && record.pending != 0) {
        const Identity now = IdentityOf(s.info);
        if (s.exists && now.device == record.file.device && now.inode == record.file.inode &&
            record.file.size <= now.size && now.size <= record.pending) {
            committed = record.file.size;
            int fd = s.lockWritable ? open(s.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
            if (fd >= 0) {
                struct stat info {};
                if (ftruncate(fd, static_cast<off_t>(committed)) == 0 && fstat(fd, &info) == 0) {
                    s.info = info;
                    record.file = IdentityOf(info);
                    record.pending = 0;
                    if (!WriteRecord(s.lockFd, record)) haveRecord = false;
                }
                close(fd);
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
    if (!s.lockWritable || !WriteRecord(s.lockFd, renewed)) s.seen.lineage = 0;  // matches no record: read again next time
}

// --- writing

std::string ChangeText(const FileChange& change, Encoding encoding, bool& writable) {
    writable = true;
    for (const auto& piece : change.path)
        if (!PrintableName(piece)) writable = false;
    const WString path = JoinedPath(change.path);
    WString text;
    switch (change.kind) {
    case FileChange::Kind::CreateKey: text = regedit::FormatKeyLine(path); break;
    case FileChange::Kind::SetValue:
        text = regedit::FormatKeyLine(path) +
               regedit::FormatValueLine({change.value->name, change.value->type, change.value->bytes});
        break;
    case FileChange::Kind::DeleteValue:
        text = regedit::FormatKeyLine(path) + regedit::FormatDeletedValueLine(change.valueName);
        break;
    case FileChange::Kind::DeleteKey: text = regedit::FormatDeletedKeyLine(path); break;
    case FileChange::Kind::EmptyKey:
        text = regedit::FormatDeletedKeyLine(path);
        if (!change.path.empty()) text += WString(kLineEnd) + regedit::FormatKeyLine(path);
        break;
    }
    return Encode(text + WString(kLineEnd), encoding);
}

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

LSTATUS Append(FileState& s, std::string bytes) {
    // The change must begin a line of its own, and not be taken into wrapped
    // data the file ends with.
    if (s.document.endsInWrap) bytes = Encode(kLineEnd, s.document.encoding) + bytes;
    if (!s.document.endsWithLineBreak) bytes = Encode(kLineEnd, s.document.encoding) + bytes;
    int fd = open(s.target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Fail(s, FromErrno(errno), "cannot be written: " + Reason(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Fail(s, kIoFailed, "changed while it was being written");
    }
    Record record = s.seen;
    const uint64_t start = static_cast<uint64_t>(info.st_size);
    // Someone who keeps no record changed the file since this call read it:
    // the change still goes at its end, and every process reads it anew.
    const bool outside = IdentityOf(info) != s.seen.file;
    if (outside) record.lineage = NewLineage();
    record.pending = start + bytes.size();
    if (!WriteRecord(s.lockFd, record)) {
        int error = errno;
        close(fd);
        return Fail(s, FromErrno(error), "cannot be written: its lock file cannot be updated: " + Reason(error));
    }
    if (!WriteAll(fd, bytes, start) || fdatasync(fd) != 0) {
        int error = errno;
        // Nothing of a failed write stays: cut back to where it began.
        if (ftruncate(fd, static_cast<off_t>(start)) == 0 && fstat(fd, &info) == 0) record.file = IdentityOf(info);
        record.pending = 0;
        record.lineage = NewLineage();
        WriteRecord(s.lockFd, record);
        close(fd);
        return Fail(s, FromErrno(error), "cannot be written: " + Reason(error));
    }
    if (fstat(fd, &info) != 0) info.st_size = static_cast<off_t>(start + bytes.size());
    record.file = IdentityOf(info);
    record.generation += 1;
    record.pending = 0;
    if (!WriteRecord(s.lockFd, record)) {
        // Without the record, others would take the change for a torn one.
        int error = errno;
        if (ftruncate(fd, static_cast<off_t>(start)) != 0) error = errno;
        close(fd);
        return Fail(s, FromErrno(error), "cannot be written: its lock file cannot be updated: " + Reason(error));
    }
    close(fd);
    s.seen = record;
    s.info = info;
    s.document.endsWithLineBreak = true;
    s.document.endsInWrap = false;
    if (outside) s.loaded = false;
    return ERROR_SUCCESS;
}

// Temporary files of writers that died before their rename; safe to remove
// under the lock, since every writer holds it from creation to rename.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 16 && name.substr(0, prefix.size()) == prefix &&
            name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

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
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016" PRIx64, NewLineage());
        temporary = folder + "/" + prefix + suffix;
        // Never an existing name, never through a link: a planted file is not ours to write.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail(s, FromErrno(errno), "cannot be written: its folder " + folder + " refuses a new file: " + Reason(errno));
    auto failed = [&](const std::string& what) {
        int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return Fail(s, FromErrno(error), "cannot be written: " + what + ": " + Reason(error));
    };
    if (s.exists) {
        // The owner where this process may keep it (root may), then the permissions.
        if (fchown(fd, s.info.st_uid, s.info.st_gid) != 0) {
            // Not ours to hand on: the copy stays this user's, as any new file would.
        }
        if (fchmod(fd, s.info.st_mode & 07777) != 0) return failed("its permissions cannot be kept");
    }
    if (!WriteAll(fd, bytes, 0) || fsync(fd) != 0) return failed("the new copy cannot be written");
    struct stat info {};
    if (fstat(fd, &info) != 0) return failed("the new copy cannot be examined");
    if (rename(temporary.c_str(), s.target.c_str()) != 0) return failed("the new copy cannot replace it");
    close(fd);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    Record record{NewLineage(), s.seen.generation + 1, IdentityOf(info), static_cast<uint64_t>(info.st_size), 0};
    s.seen = record;
    if (!WriteRecord(s.lockFd, record)) s.seen.lineage = 0;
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

}  // namespace

std::string FormatHiveFile(const Key& currentUser) {
    std::string bytes = HeaderBytes(Encoding::Utf8);
    AppendHive(currentUser, Encoding::Utf8, bytes);
    return bytes;
}

Key ParseHiveFile(std::string_view fileBytes) {
    Key hive;
    Document document;
    if (Reader(hive, document, false).Read(fileBytes) != ParseResult::Read) return Key{};
    return hive;
}

void BeginFileCall(Key& currentUser) noexcept {
    FileState& s = TheState();
    s.active = false;
    s.status = ERROR_SUCCESS;
    try {
        const char* named = std::getenv(kRegistryFileVariable);
        if (named == nullptr || *named == '\0') {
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
        if (target != s.target) {
            s.target = std::move(target);
            s.loaded = false;
        }
        if (!Examine(s)) return;
        OpenLock(s);
        const Locking locking = s.lockFd >= 0 ? WaitForLock(s) : Locking::Unsupported;
        if (locking != Locking::Taken && s.lockFd >= 0) {
            close(s.lockFd);
            s.lockFd = -1;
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
    if (s.lockFd >= 0) {
        flock(s.lockFd, LOCK_UN);
        close(s.lockFd);
        s.lockFd = -1;
    }
    s.active = false;
}

LSTATUS FileCallStatus() noexcept { return TheState().status; }

LSTATUS CommitFileChange(const Key& currentUser, const FileChange& change) noexcept {
    FileState& s = TheState();
    if (!s.active) return ERROR_SUCCESS;
    if (s.status != ERROR_SUCCESS) return s.status;
    LSTATUS status = ERROR_SUCCESS;
    try {
        if (s.lockFd < 0 && !s.exists && (s.lockError == ENOENT || s.lockError == ENOTDIR)) {
            status = Fail(s, kPathNotFound, "cannot be created: its folder " + Folder(s.target) + " does not exist");
        } else if (s.lockFd < 0 || !s.lockWritable) {
            // A lock that is a link or no regular file is refused like one of another user's.
            const int error = s.lockError == EINVAL || s.lockError == ELOOP ? EACCES : s.lockError;
            status = Fail(s, FromErrno(error),
                          "cannot be written: its lock " + s.target + ".lock cannot be " +
                              (s.lockFd < 0 ? "taken" : "written") + " (" +
                              (s.lockError == EINVAL ? std::string("not a regular file") : Reason(s.lockError)) + ")");
        } else if (s.exists && faccessat(AT_FDCWD, s.target.c_str(), W_OK, AT_EACCESS) != 0) {
            status = Fail(s, FromErrno(errno), "cannot be written: " + Reason(errno));
        } else {
            bool writable = true;
            std::string bytes = ChangeText(change, s.document.encoding, writable);
            if (!writable) {
                status = Fail(s, kBadKey, "cannot hold a key name with a control character");
            } else {
                const uint64_t appended = s.seen.file.size > s.seen.rewrittenSize ? s.seen.file.size - s.seen.rewrittenSize : 0;
                const bool canAppend = s.exists && s.document.hasHeader && !s.document.strayByte;
                const uint64_t room = RewriteThreshold().value_or(std::max<uint64_t>(s.seen.rewrittenSize, kLeastAppendedBeforeRewrite));
                const bool outgrown = appended + bytes.size() > room;
                if (!canAppend || outgrown) {
                    status = Rewrite(s, currentUser);
                    // A folder that takes no new file still takes appends.
                    if (status != ERROR_SUCCESS && canAppend) {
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

void SetRewriteThreshold(std::optional<uint64_t> bytes) {
    std::lock_guard lock(TheStore().mutex.WithoutFile());
    RewriteThreshold() = bytes;
}

std::optional<std::string> TakeFileFailure() {
    FileState& s = TheState();
    std::optional<std::string> failure = std::move(s.failure);
    s.failure.reset();
    return failure;
}

}  // namespace posix_registry
