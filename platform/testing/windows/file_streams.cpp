#include "platform/testing/file_streams.h"

#include "platform/file_system.h"
#include "platform/unique_resource.h"
#include "platform/win32.h"

namespace kestrane {

namespace {

using UniqueFileHandle = UniqueResource<HANDLE, &CloseHandle>;

// CreateFileW fails with INVALID_HANDLE_VALUE; the owner's empty state is null.
UniqueFileHandle Opened(HANDLE handle) { return UniqueFileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace

bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept {
    try {
        if (!FileExists(path)) return false;
        WString streamPath = path;
        streamPath += L':';
        streamPath += stream;
        UniqueFileHandle file = Opened(
            CreateFileW(streamPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Truncated only once it is known to be a file on disk.
        if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !SetEndOfFile(file.get())) return false;
        DWORD written = 0;
        return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
               written == bytes.size();
    } catch (...) {
        return false;
    }
}

}  // namespace kestrane
