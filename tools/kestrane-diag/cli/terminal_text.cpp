/*
 * Rewrites control and layout characters in UTF-8 text as visible ASCII escapes, in one pass over
 * the bytes. The wide overload converts to UTF-8 first, so both follow the same rules.
 */
#include "tools/kestrane-diag/cli/terminal_text.h"

#include <cstdio>

namespace kestrane::diag {
namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

// U+2028, U+2029, U+202A to U+202E and U+2066 to U+2069, given the second
// and third bytes of their three-byte UTF-8 form after 0xE2.
bool IsLayoutControl(unsigned char second, unsigned char third) {
    if (second == 0x80) return third >= 0xA8 && third <= 0xAE;
    if (second == 0x81) return third >= 0xA6 && third <= 0xA9;
    return false;
}

}  // namespace

std::string Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, "\\x%02X", c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            AppendEscape(out, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            i += 1;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   IsLayoutControl(static_cast<unsigned char>(text[i + 1]), static_cast<unsigned char>(text[i + 2]))) {
            // E2 contributes 0x2000 and the other bytes six bits each: E2 80 AE is 0x2000 + 0 +
            // 0x2E, U+202E.
            const unsigned codePoint = 0x2000u + ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) +
                                       (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            AppendEscape(out, "\\u%04X", codePoint);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Shown(WStringView text) { return Shown(ToUtf8(text)); }

}  // namespace kestrane::diag
