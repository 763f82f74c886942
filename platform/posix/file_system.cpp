#include <sys/stat.h>

#include "platform/file_system.h"

bool FileExists(const WString& path) noexcept {
    try {
        struct stat info {};
        return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    } catch (...) {
        return false;
    }
}
