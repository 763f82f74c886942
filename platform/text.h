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

// Widens ASCII output of snprintf; every formatted text of the trace is ASCII.
WString WidenAscii(std::string_view ascii);

// Narrows UTF-16 to UTF-8 for file-system and console use.
std::string ToUtf8(WStringView text);
WString FromUtf8(std::string_view text);
