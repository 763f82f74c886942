#pragma once

#include <optional>
#include <string>

#include "platform/text.h"

// True only when a regular file exists at `path`.
bool FileExists(const WString& path) noexcept;

// Alternate data streams of a file, such as "Zone.Identifier", the Mark of
// the Web a browser leaves on a download. NTFS keeps them inside the file;
// Wine and the posix layer keep one as a file of its own beside it, named
// "<file>:<stream>", which a folder listing then shows as well.

// The stream's bytes; none when the file has no such stream or it cannot be read.
std::optional<std::string> ReadFileStream(const WString& path, WStringView stream) noexcept;
// Creates or replaces the stream. True on success.
bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept;

enum class StreamRemoval { Removed, Absent, Failed };
StreamRemoval RemoveFileStream(const WString& path, WStringView stream) noexcept;

// Whether a folder entry's name is a stream's own ("a.dll:Zone.Identifier")
// rather than a file: no file name holds a colon on Windows.
bool IsStreamEntryName(WStringView name) noexcept;
