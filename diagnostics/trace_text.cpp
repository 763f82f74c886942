#include "diagnostics/trace_text.h"

#include <cstdio>

#include "server/module.h"

WString GuidToString(REFGUID guid) {
    OLECHAR buffer[64] = {};
    StringFromGUID2(guid, buffer, 64);
    return WString(reinterpret_cast<const WChar*>(buffer));
}

WString HResultToString(HRESULT hr) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(hr)));
    return WidenAscii(text);
}

WString GetModulePath() {
    constexpr DWORD kCapacity = 520;
    WChar buffer[kCapacity] = {};
    DWORD copied = GetModuleFileNameW(g_module, buffer, kCapacity);
    // A name cut to fit ends with its terminator inside the count; stop there.
    WStringView path(buffer, copied);
    return WString(path.substr(0, path.find(WChar{0})));
}

WString GetModuleDirectory() {
    WString path = GetModulePath();
    size_t separator = path.find_last_of(WIDE("\\/"));
    if (separator == WString::npos) return path;
    return path.substr(0, separator);
}

const WChar* ProcessBitness() noexcept { return sizeof(void*) == 8 ? WIDE("x64") : WIDE("x86"); }
