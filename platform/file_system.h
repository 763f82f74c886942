#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/text.h"

namespace kestrane {

// True only when a regular file exists at `path`.
bool FileExists(const WString& path) noexcept;

// A regular file's size and last change, as the file system keeps them.
struct FileFacts {
    uint64_t size = 0;
    int64_t lastWrite = 0;  // in the platform's own units: only ever compared
    bool operator==(const FileFacts&) const = default;
};
// None unless `path` names a regular file (a link is followed). Nothing is
// opened: a FIFO or a device is only looked at.
std::optional<FileFacts> RegularFileFacts(const WString& path) noexcept;

// What a read of a file found. Only a regular file is ever read: a FIFO
// would keep its reader waiting for a writer, a device may act on an open,
// so anything else is looked at and left alone.
struct FileBytes {
    enum class State {
        Read,        // `bytes` holds what was asked for
        Missing,     // nothing there
        NotRegular,  // a FIFO, a device, a socket, a folder (or, for a stream, a link)
        TooLarge,    // larger than the limit: not read at all
        Failed,      // there, but it could not be opened or read
    };
    State state = State::Failed;
    uint64_t size = 0;  // the file's size, once it could be looked at
    std::string bytes;
};

// The whole regular file at `path` (a link is followed), if it holds at
// most `limit` bytes; a larger one is not even opened.
FileBytes ReadRegularFile(const WString& path, size_t limit) noexcept;
// The first `count` bytes of the regular file at `path`, all of a shorter one.
FileBytes ReadRegularFileStart(const WString& path, size_t count) noexcept;

// Writes `bytes` as the file `path` through a new file in the same folder
// that is then renamed over it: whatever stood at the name, a link too, is
// replaced, never written through, and a reader sees the old file or the
// whole new one. A regular file that is replaced keeps its permissions.
bool ReplaceFileContents(const WString& path, const std::string& bytes) noexcept;

// Alternate data streams of a file, such as "Zone.Identifier", the Mark of
// the Web a browser leaves on a download. NTFS keeps them inside the file;
// Wine and the posix layer keep one as a file of its own beside it, named
// "<file>:<stream>", which a folder listing then shows as well.

// The stream's bytes (Read), Missing when the file or its stream is not
// there, NotRegular when something else stands in the stream's place: a
// stream is a regular file of its own, never a link.
FileBytes ReadFileStream(const WString& path, WStringView stream) noexcept;

enum class StreamRemoval { Removed, Absent, Failed };
StreamRemoval RemoveFileStream(const WString& path, WStringView stream) noexcept;

// Whether a folder entry's name is a stream's own ("a.dll:Zone.Identifier")
// rather than a file: no file name holds a colon on Windows.
bool IsStreamEntryName(WStringView name) noexcept;

}  // namespace kestrane
