/*
 * Finds files of the build and makes and removes scratch folders for tests, once for Windows and
 * once for POSIX. NewTestFolder returns an empty path when it can't make a folder, and
 * RemoveTestFolder ignores an empty path, so a test can pass the result straight on to cleanup.
 * Removal is best effort in both versions: failures are not reported.
 */
#include "tests/support/test_folders.h"

#include <stdlib.h>

#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

namespace fs = std::filesystem;

#ifdef _WIN32
fs::path BuildFile(const char* buildPath) {
    // Wine's own translation of a path of the build machine.
    using DosNameFunction = WCHAR*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosNameFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    // Real Windows doesn't export this function, so the path is used as it stands.
    if (dosName == nullptr) return fs::path(buildPath);
    WCHAR* converted = dosName(buildPath);
    if (converted == nullptr) return fs::path(buildPath);
    fs::path path(converted);
    // The buffer comes from the process heap and belongs to the caller; `path` has its own copy by
    // now.
    HeapFree(GetProcessHeap(), 0, converted);
    return path;
}

std::string Utf8(const fs::path& path) { return ToUtf8(path.wstring()); }

// Win32 calls, one file at a time: mingw's std::filesystem::remove_all does
// not return under Wine on an assembly the runtime still maps.
void RemoveTestFolder(const fs::path& folder) {
    // Without this check an empty folder would turn into the pattern "*" and empty the current
    // directory.
    if (folder.empty()) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following ".." would climb out and delete the parent's contents.
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTestFolder(folder / name);
            } else {
                DeleteFileW((folder / name).c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search holds the directory, so it is closed before the directory is removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

fs::path NewTestFolder(const std::string& kind) {
    wchar_t temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // A length of MAX_PATH or more is the size needed, and `temp` then holds no path.
    if (length == 0 || length >= MAX_PATH) return {};
    const fs::path parent =
        fs::path(std::wstring(temp, length)) / (FromUtf8(kind) + (sizeof(void*) == 8 ? L" x64" : L" x86"));
    // Clears what an earlier run left. The parent is shared by kind and bitness, so two such runs
    // at once would delete each other's files.
    RemoveTestFolder(parent);
    CreateDirectoryW(parent.c_str(), nullptr);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = parent / (L"install " + std::to_wstring(attempt));
        // Fails on a name that exists: if "install 0" could not be deleted, the next try yields
        // "install 1".
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    }
    return {};
}
#else
fs::path BuildFile(const char* buildPath) { return fs::path(buildPath); }

std::string Utf8(const fs::path& path) { return path.string(); }

void RemoveTestFolder(const fs::path& folder) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

fs::path NewTestFolder(const std::string& kind) {
    std::string pattern = "/tmp/kestrane-" + kind + "-XXXXXX";
    // mkdtemp fills in the X's in place, so `pattern` holds the real name afterwards.
    return mkdtemp(pattern.data()) == nullptr ? fs::path() : fs::path(pattern);
}
#endif

}  // namespace kestrane
