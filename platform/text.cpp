#include "platform/text.h"

#include <cstdarg>
#include <cstdio>

int FormatAscii(char* buffer, size_t size, const char* format, ...) {
    if (size == 0) return -1;
    va_list args;
    va_start(args, format);
#ifdef _WIN32
    // msvcrt's leaves the buffer unterminated when the text fills it.
    int written = _vsnprintf(buffer, size - 1, format, args);
    buffer[size - 1] = '\0';
#else
    int written = std::vsnprintf(buffer, size, format, args);
#endif
    va_end(args);
    return written;
}

WString WidenAscii(std::string_view ascii) {
    WString out;
    out.reserve(ascii.size());
    for (char c : ascii) out.push_back(static_cast<WChar>(static_cast<unsigned char>(c)));
    return out;
}

std::string ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = static_cast<char16_t>(text[i]);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
            char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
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
    return out;
}

WString FromUtf8(std::string_view text) {
    WString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        char32_t cp = byte(i);
        size_t extra = 0;
        if (cp >= 0xF0 && cp < 0xF8) { cp &= 0x07; extra = 3; }
        else if (cp >= 0xE0) { cp &= 0x0F; extra = 2; }
        else if (cp >= 0xC0) { cp &= 0x1F; extra = 1; }
        else if (cp >= 0x80) { cp = 0xFFFD; }
        if (extra != 0 && i + extra >= text.size()) { out.push_back(0xFFFD); break; }
        for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<WChar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<WChar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<WChar>(cp));
        }
    }
    return out;
}
