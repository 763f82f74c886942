/*
 * Works out where files lie: the add-in module beside the running program, a path argument made
 * absolute, and the folder part of a path.
 */
#include "tools/kestrane-diag/tool_paths.h"

#include <system_error>

#include "platform/win32.h"

namespace diag {

const WChar* ModuleFileName() {
#ifdef _WIN32
    return WIDE("Kestrane.dll");
#else
    return WIDE("libKestrane.so");
#endif
}

WString DefaultModulePath() {
    WChar buffer[4096] = {};
    DWORD copied = GetModuleFileNameW(nullptr, buffer, 4096);
    return JoinPath(FolderOf(WString(buffer, copied)), ModuleFileName());
}

// Relative arguments are resolved against the current directory, and "." and ".." are removed by
// text alone, without following links. If resolving fails, the argument comes back unchanged.
WString AbsolutePath(const std::string& argument) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(FileSystemPath(FromUtf8(argument)), error);
    if (error) return FromUtf8(argument);
#ifdef _WIN32
    return absolute.lexically_normal().wstring();
#else
    return FromUtf8(absolute.lexically_normal().string());
#endif
}

// Both kinds of slash count as separators; a bare file name gives an empty folder.
WString FolderOf(const WString& path) {
    size_t separator = path.find_last_of(WIDE("\\/"));
    return separator == WString::npos ? WString() : path.substr(0, separator);
}

std::filesystem::path FileSystemPath(const WString& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(ToUtf8(path));
#endif
}

}  // namespace diag
