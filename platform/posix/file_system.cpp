#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"

bool FileExists(const WString& path) noexcept {
    try {
        struct stat info {};
        return stat(ToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    } catch (...) {
        return false;
    }
}

// A stream lives beside its file as "<file>:<stream>", as Wine keeps one.
namespace {
std::string StreamPath(const WString& path, WStringView stream) { return ToUtf8(path) + ":" + ToUtf8(stream); }

constexpr size_t kMaxStreamBytes = 1 << 20;
}  // namespace

std::optional<std::string> ReadFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) return std::nullopt;
        FILE* file = std::fopen(StreamPath(path, stream).c_str(), "rb");
        if (file == nullptr) return std::nullopt;
        std::string bytes;
        char buffer[4096];
        size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() <= kMaxStreamBytes)
            bytes.append(buffer, read);
        const bool failed = std::ferror(file) != 0 || bytes.size() > kMaxStreamBytes;
        std::fclose(file);
        if (failed) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept {
    try {
        if (!FileExists(path)) return false;
        FILE* file = std::fopen(StreamPath(path, stream).c_str(), "wb");
        if (file == nullptr) return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    } catch (...) {
        return false;
    }
}

StreamRemoval RemoveFileStream(const WString& path, WStringView stream) noexcept {
    try {
        if (!FileExists(path)) return StreamRemoval::Absent;
        if (unlink(StreamPath(path, stream).c_str()) == 0) return StreamRemoval::Removed;
        return errno == ENOENT ? StreamRemoval::Absent : StreamRemoval::Failed;
    } catch (...) {
        return StreamRemoval::Failed;
    }
}

bool IsStreamEntryName(WStringView name) noexcept { return name.find(u':') != WStringView::npos; }
