#include "platform/file_system.h"
#include "platform/win32.h"

bool FileExists(const WString& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
