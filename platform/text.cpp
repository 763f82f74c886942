/*
 * Converts text between UTF-16, UTF-8 and little-endian bytes, and compares it with only ASCII
 * letters folded. The UTF-8 converters work one code point at a time: each decodes a code point
 * from its input and hands it to AppendUtf8 or AppendUtf16, which encode without checking it, so
 * ill-formed input is dealt with before that step. The functions share no state.
 */
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>

namespace kestrane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Picks the shortest form by range and spreads the bits six to a trailing byte: U+20AC gives E2 82
// AC. Surrogates are not refused here; they fall in the three-byte range, which is how ToUtf8
// keeps a lone one.
void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(char32_t cp, WString& out) {
    if (cp >= 0x10000) {
        // The 20 bits left after this subtraction split into two tens. U+1F600 leaves 0xF600,
        // whose high part 0x3D gives D83D and low part 0x200 gives DE00.
        cp -= 0x10000;
        out.push_back(static_cast<WChar>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<WChar>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<WChar>(cp));
    }
}

template <typename Bytes>
void AppendUnitsLe(WStringView text, Bytes& bytes) {
    using Byte = typename Bytes::value_type;
    bytes.reserve(bytes.size() + text.size() * 2);
    for (WChar c : text) {
        // Shifting and masking fix the byte order whatever the machine's own: 0x20AC is stored as
        // AC 20.
        auto unit = static_cast<uint16_t>(c);
        bytes.push_back(static_cast<Byte>(unit & 0xFF));
        bytes.push_back(static_cast<Byte>(unit >> 8));
    }
}

template <typename Text>
bool EqualFolded(Text a, Text b) noexcept {
    // Must come first: the loop indexes both texts by the length of `a`.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace

bool IsHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit < 0xDC00; }

int FormatAscii(char* buffer, size_t size, const char* format, ...) {
    // With no room even for a terminator the buffer is left untouched; on Windows `size - 1` below
    // would also wrap around.
    if (size == 0) return -1;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    // msvcrt's leaves the buffer unterminated when the text fills it.
    int written = _vsnprintf(buffer, size - 1, format, args);
    // Needed when the text is cut or is exactly `size - 1` long, as no terminator is written then.
    buffer[size - 1] = '\0';
#else
    // When the text is cut, this returns the length it would have needed, while _vsnprintf returns
    // a negative value. A caller that uses the result as a length has to allow for both.
    int written = std::vsnprintf(buffer, size, format, args);
#endif
    va_end(args);
    return written;
}

WString WidenAscii(std::string_view ascii) {
    WString out;
    out.reserve(ascii.size());
    // Through unsigned char, so that a byte above 0x7F is not sign-extended into a unit such as
    // 0xFFE9.
    for (char c : ascii) out.push_back(static_cast<WChar>(static_cast<unsigned char>(c)));
    return out;
}

std::string ToUtf8(WStringView text, LoneSurrogate lone) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = static_cast<char16_t>(text[i]);
        if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The extra step of `i` keeps the low half from being read again as a lone
            // surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if ((IsHighSurrogate(cp) || IsLowSurrogate(cp)) && lone == LoneSurrogate::Replace) {
            cp = kReplacement;
        }
        AppendUtf8(cp, out);
    }
    return out;
}

WString FromUtf8(std::string_view text) {
    WString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<WChar>(lead));
            ++i;
            continue;
        }
        // The range the second byte must lie in narrows for some leads: no
        // overlong forms (E0, F0), nothing beyond U+10FFFF (F4). ED keeps its
        // whole range, so a kept surrogate comes back.
        size_t length = 0;
        // `cp` starts with the payload bits of the lead byte and takes in six more from each byte
        // that follows. `low` and `high` bound the next byte.
        char32_t cp = 0;
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII; they end
        // in the last branch with stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(static_cast<WChar>(kReplacement));
            ++i;
            continue;
        }
        size_t taken = 1;
        for (; taken < length && i + taken < text.size(); ++taken) {
            const auto next = static_cast<unsigned char>(text[i + taken]);
            // The byte that does not fit is not counted in `taken`, so the outer loop reads it as
            // a new lead. E2 82 41 becomes one U+FFFD followed by "A".
            if (next < low || next > high) break;
            // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
            low = 0x80;
            high = 0xBF;
            cp = (cp << 6) | (next & 0x3F);
        }
        i += taken;
        // A sequence cut short by a bad byte or by the end of the text leaves `taken` below
        // `length`, and its partial `cp` is dropped.
        AppendUtf16(taken == length ? cp : kReplacement, out);
    }
    return out;
}

void AppendUtf16Le(WStringView text, std::vector<uint8_t>& bytes) { AppendUnitsLe(text, bytes); }
void AppendUtf16Le(WStringView text, std::string& bytes) { AppendUnitsLe(text, bytes); }

WString FromUtf16Le(const uint8_t* bytes, size_t count) {
    WString text;
    text.reserve(count / 2);
    // Testing `i + 1` keeps the read of the high byte in range: of five bytes, two units are made
    // and the fifth is skipped. With a count of zero `bytes` is not read at all.
    for (size_t i = 0; i + 1 < count; i += 2) text.push_back(static_cast<WChar>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
}

// The first differing folded unit decides; if the shorter text runs out first, it sorts first, so
// "ab" comes before "ABC". Folding is to lower case, which puts "_" (0x5F) before every letter.
int CompareIgnoringAsciiCase(WStringView a, WStringView b) noexcept {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const auto x = static_cast<char16_t>(FoldAscii(a[i]));
        const auto y = static_cast<char16_t>(FoldAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsIgnoringAsciiCase(WStringView a, WStringView b) noexcept { return EqualFolded(a, b); }
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept { return EqualFolded(a, b); }

// An empty prefix matches any text. Prefix bytes widen through unsigned char, so none turns
// negative before the comparison.
bool StartsWithIgnoringAsciiCase(WStringView text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(text[i]) != static_cast<WChar>(FoldAscii(static_cast<unsigned char>(prefix[i])))) return false;
    return true;
}

// The separator is added unconditionally, so a folder that already ends in one would get two.
WString JoinPath(WStringView folder, WStringView name) {
    WString path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    path.push_back(kPathSeparator);
    path.append(name);
    return path;
}

}  // namespace kestrane
