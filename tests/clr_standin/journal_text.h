#pragma once
// The journal's spelling of pointers, interface identifiers and texts, one
// definition for the stand-in that writes the lines and the tests that expect
// them (the line format is in standin_protocol.h).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace kestrane::journal_text {

// "@" and the hexadecimal digits of the full pointer width; "@null" for none.
inline std::string Pointer(const void* pointer) {
    if (pointer == nullptr) return "@null";
    char buffer[2 + 2 * sizeof(void*)];
    std::snprintf(buffer, sizeof buffer, "@%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return buffer;
}

inline std::string Guid(REFGUID guid) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return buffer;
}

// Quoted, with \\, \", \0 and \uXXXX escapes; embedded NULs included.
inline std::string Quoted(std::wstring_view text) {
    std::string quoted = "\"";
    for (wchar_t c : text) {
        if (c == L'\\') {
            quoted += "\\\\";
        } else if (c == L'"') {
            quoted += "\\\"";
        } else if (c == L'\0') {
            quoted += "\\0";
        } else if (c >= 0x20 && c < 0x7F) {
            quoted += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            quoted += buffer;
        }
    }
    return quoted + "\"";
}

}  // namespace kestrane::journal_text
