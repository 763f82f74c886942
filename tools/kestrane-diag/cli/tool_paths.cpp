/*
 * Converts between the tool's wide strings and std::filesystem paths, finds the module beside the
 * running program and expands %NAME% variables. On Windows wide text goes to the file system as it
 * is; elsewhere it passes through UTF-8.
 */
#include "tools/kestrane-diag/cli/tool_paths.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/win32.h"
#include "tools/kestrane-diag/cli/product_names.h"

namespace kestrane::diag {

const WChar* ModuleFileName() {
#ifdef _WIN32
    return WIDE_TEXT(KESTRANE_WINDOWS_MODULE_FILE);
#else
    return WIDE_TEXT(KESTRANE_LINUX_MODULE_FILE);
#endif
}

WString DefaultModulePath() {
    WChar buffer[4096] = {};
    DWORD copied = GetModuleFileNameW(nullptr, buffer, 4096);
    return JoinPath(FolderOrEmpty(WString(buffer, copied)), ModuleFileName());
}

WString AbsolutePath(const std::string& argument) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(FileSystemPath(FromUtf8(argument)), error);
    // The error_code overload reports failure here instead of throwing; the argument then comes
    // back converted but still as given.
    if (error) return FromUtf8(argument);
#ifdef _WIN32
    return absolute.lexically_normal().wstring();
#else
    return FromUtf8(absolute.lexically_normal().string());
#endif
}

WString FolderOrEmpty(const WString& path) {
    size_t separator = path.find_last_of(WIDE("\\/"));
    // The separator itself is dropped: "C:\a\b.dll" gives "C:\a".
    return separator == WString::npos ? WString() : path.substr(0, separator);
}

WString ExpandVariables(const WString& text) {
    WString expanded;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(WIDE('%'), at);
        const size_t close = open == WString::npos ? WString::npos : text.find(WIDE('%'), open + 1);
        // Without a closing % nothing more can expand; the remaining text is appended after the
        // loop.
        if (close == WString::npos) break;
        expanded += text.substr(at, open - at);
        const WString name = text.substr(open + 1, close - open - 1);
#ifdef _WIN32
        // An empty name, from "%%", is not looked up and counts as not set.
        const wchar_t* value = name.empty() ? nullptr : _wgetenv(name.c_str());
        const std::optional<WString> found = value ? std::optional<WString>(value) : std::nullopt;
#else
        const char* value = name.empty() ? nullptr : std::getenv(ToUtf8(name).c_str());
        const std::optional<WString> found = value ? std::optional<WString>(FromUtf8(value)) : std::nullopt;
#endif
        if (found) {
            expanded += *found;
            at = close + 1;
        } else {
            // Not a variable here: the first % stays, the second may open one.
            expanded += text.substr(open, close - open);
            // With A unset and B set to 1, "%A%B%" first adds "%A" and goes on at the second %,
            // which opens %B%; the result is "%A1".
            at = close;
        }
    }
    return expanded + text.substr(std::min(at, text.size()));
}

std::filesystem::path FileSystemPath(const WString& path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    return std::filesystem::path(ToUtf8(path));
#endif
}

}  // namespace kestrane::diag
