#pragma once
// UTF-16 text as the core sees it: wchar_t on Windows, char16_t elsewhere.

#include <string>
#include <string_view>

#ifdef _WIN32
#define WIDE(s) L##s
using WChar = wchar_t;
#else
#define WIDE(s) u##s
using WChar = char16_t;
#endif

using WString = std::basic_string<WChar>;
using WStringView = std::basic_string_view<WChar>;

#ifdef _WIN32
inline constexpr WChar kPathSeparator = L'\\';
#else
inline constexpr WChar kPathSeparator = u'/';
#endif

// A truncating formatted print into a fixed buffer, always terminated. On
// Windows it is the C runtime's own: the standard snprintf of mingw's C++
// headers is mingw's printf replacement, whose floating-point conversion
// would be a tenth of Kestrane.dll for a few integers.
int FormatAscii(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Widens ASCII output of FormatAscii; every formatted text of the trace is ASCII.
WString WidenAscii(std::string_view ascii);

// Narrows UTF-16 to UTF-8 for file-system and console use.
std::string ToUtf8(WStringView text);
WString FromUtf8(std::string_view text);
