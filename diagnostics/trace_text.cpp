/*
 * Turns identifiers, result codes, the process bitness and the current UTC time into wide text,
 * using fixed stack buffers with room to spare.
 */
#include "diagnostics/trace_text.h"

namespace kestrane {

WString GuidToString(REFGUID guid) {
    OLECHAR buffer[64] = {};
    StringFromGUID2(guid, buffer, 64);
    return WString(reinterpret_cast<const WChar*>(buffer));
}

WString HResultToString(HRESULT hr) {
    char text[32] = {};
    // Going through unsigned keeps the bit pattern of a negative code: E_FAIL prints as
    // 0x80004005.
    FormatAscii(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return WidenAscii(text);
}

// Pointer size is settled at compile time, so each build returns one constant literal.
const WChar* ProcessBitness() noexcept { return sizeof(void*) == 8 ? WIDE("x64") : WIDE("x86"); }

WString UtcNowString() {
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    char text[64] = {};
    FormatAscii(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{now.wYear}, unsigned{now.wMonth},
                unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute}, unsigned{now.wSecond},
                unsigned{now.wMilliseconds});
    return WidenAscii(text);
}

}  // namespace kestrane
