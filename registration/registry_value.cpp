/*
 * Converts strings and numbers to the bytes the registry stores, and a stored number back.
 */
#include "registration/registry_value.h"

namespace kestrane {

// "AB" becomes 41 00 42 00 00 00; an empty text is still the two-byte terminator.
std::vector<uint8_t> StringBytes(WStringView text) {
    std::vector<uint8_t> bytes;
    AppendUtf16Le(text, bytes);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::vector<uint8_t> DwordBytes(DWORD value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

DWORD DwordOf(const std::vector<uint8_t>& bytes) {
    // Widened to DWORD before shifting, since a plain byte would be promoted to a signed int.
    return DWORD{bytes[0]} | (DWORD{bytes[1]} << 8) | (DWORD{bytes[2]} << 16) | (DWORD{bytes[3]} << 24);
}

std::string TypeName(DWORD type) {
    switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    // Type 5, for example, gives "type 5".
    default: return "type " + std::to_string(type);
    }
}

}  // namespace kestrane
