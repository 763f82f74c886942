#include <algorithm>
#include <atomic>
#include <string>

#include "platform/file_system.h"
#include "platform/unique_resource.h"
#include "platform/win32.h"

namespace kestrane {

namespace {

using State = FileBytes::State;
using UniqueFileHandle = UniqueResource<HANDLE, &CloseHandle>;

// CreateFileW fails with INVALID_HANDLE_VALUE; the owner's empty state is null.
UniqueFileHandle Opened(HANDLE handle) { return UniqueFileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

State StateOf(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? State::Missing : State::Failed;
}

uint64_t SizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

enum class Look { First, OnceOpen };

// A named pipe or a device opens under a file's name as well, and a read of
// one waits for its other end; only a file on disk is read. A file's
// attributes are looked at first, so one too large or a folder is not even
// opened; a stream's only once it is open, since those of "file:stream" may
// be the file's own.
FileBytes ReadRegular(const WString& path, size_t limit, bool wholeOnly, Look look) {
    FileBytes result;
    if (look == Look::First) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            result.state = StateOf(GetLastError());
            return result;
        }
        if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            result.state = State::NotRegular;
            return result;
        }
        result.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
        if (wholeOnly && result.size > limit) {
            result.state = State::TooLarge;
            return result;
        }
    }
    UniqueFileHandle file =
        Opened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        result.state = StateOf(GetLastError());
        return result;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        result.state = State::NotRegular;
        return result;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return result;
    result.size = static_cast<uint64_t>(size.QuadPart);
    if (wholeOnly && result.size > limit) {
        result.state = State::TooLarge;
        return result;
    }
    // One byte more than the limit tells a file that grew past it since.
    const size_t wanted = wholeOnly ? limit + 1 : limit;
    char buffer[65536];
    while (result.bytes.size() < wanted) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(sizeof buffer, wanted - result.bytes.size()));
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, chunk, &read, nullptr)) {
            result.bytes.clear();
            result.state = State::Failed;
            return result;
        }
        if (read == 0) break;
        result.bytes.append(buffer, read);
    }
    if (wholeOnly && result.bytes.size() > limit) {
        result.bytes.clear();
        result.state = State::TooLarge;
        return result;
    }
    result.state = State::Read;
    return result;
}

WString StreamPath(const WString& path, WStringView stream) {
    WString full = path;
    full += L':';
    full += stream;
    return full;
}

// A stream holds a few lines; anything beyond this is not a mark we read.
constexpr size_t kMaxStreamBytes = 1 << 20;

// A plain file, neither a folder nor a link (a reparse point).
bool IsPlainFile(const WString& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

bool FileExists(const WString& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<FileFacts> RegularFileFacts(const WString& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return std::nullopt;
    return FileFacts{
        SizeOf(data.nFileSizeHigh, data.nFileSizeLow),
        static_cast<int64_t>(SizeOf(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime))};
}

FileBytes ReadRegularFile(const WString& path, size_t limit) noexcept {
    try {
        return ReadRegular(path, limit, true, Look::First);
    } catch (...) {
        return FileBytes{};
    }
}

FileBytes ReadRegularFileStart(const WString& path, size_t count) noexcept {
    try {
        return ReadRegular(path, count, false, Look::First);
    } catch (...) {
        return FileBytes{};
    }
}

bool ReplaceFileContents(const WString& path, const std::string& bytes) noexcept {
    try {
        static std::atomic<unsigned> counter{0};
        WString temporary;
        UniqueFileHandle file;
        for (int attempt = 0; attempt < 16 && !file; ++attempt) {
            const std::string suffix = ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                       std::to_string(counter++) + "-" + std::to_string(GetTickCount());
            temporary = path + FromUtf8(suffix);
            // CREATE_NEW: never an existing name, a link included.
            file = Opened(
                CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
        if (!file) return false;
        bool written = true;
        size_t done = 0;
        while (written && done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
            DWORD wrote = 0;
            written = WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) != FALSE && wrote == chunk;
            done += wrote;
        }
        written = written && FlushFileBuffers(file.get()) != FALSE;
        file.reset();
        // A file replaced keeps its security and attributes (ReplaceFileW
        // carries them over); a link, or nothing, is simply renamed over.
        const bool replaced =
            written &&
            (IsPlainFile(path) ? ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr) != FALSE
                               : MoveFileExW(temporary.c_str(), path.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE);
        if (!replaced) DeleteFileW(temporary.c_str());
        return replaced;
    } catch (...) {
        return false;
    }
}

// A stream belongs to a file: NTFS would create the file for a stream of a
// missing one, and Wine keeps such a stream as a file of its own anyway, so
// each call asks for the file first.
FileBytes ReadFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) {
            FileBytes none;
            none.state = State::Missing;
            return none;
        }
        return ReadRegular(StreamPath(path, stream), kMaxStreamBytes, true, Look::OnceOpen);
    } catch (...) {
        return FileBytes{};
    }
}

StreamRemoval RemoveFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) return StreamRemoval::Absent;
        if (DeleteFileW(StreamPath(path, stream).c_str())) return StreamRemoval::Removed;
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? StreamRemoval::Absent
                                                                              : StreamRemoval::Failed;
    } catch (...) {
        return StreamRemoval::Failed;
    }
}

bool IsStreamEntryName(WStringView name) noexcept { return name.find(L':') != WStringView::npos; }

}  // namespace kestrane
