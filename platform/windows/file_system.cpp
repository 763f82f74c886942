#include "platform/file_system.h"
#include "platform/win32.h"

bool FileExists(const WString& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {
WString StreamPath(const WString& path, WStringView stream) {
    WString full = path;
    full += L':';
    full += stream;
    return full;
}

// A stream holds a few lines; anything beyond this is not a mark we read.
constexpr DWORD kMaxStreamBytes = 1 << 20;
}  // namespace

// A stream belongs to a file: NTFS would create the file for a stream of a
// missing one, and Wine keeps such a stream as a file of its own anyway, so
// each call asks for the file first.
std::optional<std::string> ReadFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) return std::nullopt;
        HANDLE file = CreateFileW(StreamPath(path, stream).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return std::nullopt;
        std::string bytes;
        char buffer[4096];
        DWORD read = 0;
        bool ok = true;
        while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0) {
            bytes.append(buffer, read);
            if (bytes.size() > kMaxStreamBytes) {
                ok = false;
                break;
            }
        }
        CloseHandle(file);
        if (!ok) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept {
    try {
        if (!FileExists(path)) return false;
        HANDLE file = CreateFileW(StreamPath(path, stream).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
                        written == bytes.size();
        return CloseHandle(file) != FALSE && ok;
    } catch (...) {
        return false;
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
