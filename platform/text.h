#pragma once
// UTF-16 text as the core sees it: wchar_t on Windows, char16_t elsewhere,
// and the few text helpers every layer shares: UTF-8 and UTF-16LE bytes,
// ASCII case folding, path joining.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

#ifdef _WIN32
#define WIDE(s) L##s
using WChar = wchar_t;
#else
#define WIDE(s) u##s
using WChar = char16_t;
#endif
// WIDE of a macro that stands for a literal, such as the generated names.
#define WIDE_TEXT(s) WIDE(s)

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

// The first unit of a UTF-16 surrogate pair.
bool IsHighSurrogate(char32_t unit) noexcept;

// Widens ASCII output of FormatAscii; every formatted text of the trace is ASCII.
WString WidenAscii(std::string_view ascii);

// A surrogate without its partner has no UTF-8 form. Kept, it is written as
// the three bytes its code point would take, so that FromUtf8 gives it back
// (the registry file stores whatever a value held this way); replaced, it
// becomes U+FFFD and the result is valid UTF-8 for readers that insist on it.
enum class LoneSurrogate { Keep, Replace };

// UTF-16 to UTF-8 for the file system, the console and JSON.
std::string ToUtf8(WStringView text, LoneSurrogate lone = LoneSurrogate::Keep);

// UTF-8 to UTF-16. Each ill-formed piece (a stray continuation byte, a cut or
// overlong sequence, a code point beyond U+10FFFF) becomes one U+FFFD and the
// bytes after it are read afresh; the three-byte form of a surrogate gives
// that surrogate back, as ToUtf8 keeps it.
WString FromUtf8(std::string_view text);

// UTF-16 as little-endian bytes, as REG_SZ data and regedit's files hold it;
// no terminator is added.
void AppendUtf16Le(WStringView text, std::vector<uint8_t>& bytes);
void AppendUtf16Le(WStringView text, std::string& bytes);
// Little-endian bytes back to UTF-16, every unit as it is; an odd last byte
// is left out.
WString FromUtf16Le(const uint8_t* bytes, size_t count);
inline WString FromUtf16Le(const std::vector<uint8_t>& bytes) { return FromUtf16Le(bytes.data(), bytes.size()); }
inline WString FromUtf16Le(std::string_view bytes) {
    return FromUtf16Le(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A to Z as a to z; every other unit as it is. Registry names, host tags and
// switch texts compare this way: no locale, the same answer everywhere.
template <typename Char>
constexpr Char FoldAscii(Char c) noexcept {
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// Negative, zero or positive as `a` sorts before, with or after `b` once
// both are folded; units compare by their unsigned value.
int CompareIgnoringAsciiCase(WStringView a, WStringView b) noexcept;
bool EqualsIgnoringAsciiCase(WStringView a, WStringView b) noexcept;
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;
// `text` begins with the ASCII `prefix`, ignoring case.
bool StartsWithIgnoringAsciiCase(WStringView text, std::string_view prefix) noexcept;

// `folder`, this platform's separator, `name`. Folders come without a
// separator at their end (cut at their last one), so an empty folder is the
// root: "/libKestrane.so" has the folder "" and "/" + name lies beside it.
WString JoinPath(WStringView folder, WStringView name);

}  // namespace kestrane
