// BSTRs, task memory, GUID text and time, as OLE Automation and kernel32 give them.

#include <string>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/posix/win32_api.h"
#include "platform/text.h"

// These are the system's own functions, stood in for: they keep the system's
// names, outside our namespace, and use ours.
using namespace kestrane;

namespace {
// The byte-length prefix sits just before the characters.
uint32_t* Prefix(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }
}  // namespace

// One block holds a 4-byte length, the characters and a terminator, and the result points at the
// characters, so only SysFreeString may free it. Three characters give bytes = 6, a 12-byte block
// and a prefix of 6, which leaves the terminator out.
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
    size_t bytes = static_cast<size_t>(chars) * sizeof(OLECHAR);
    // Keeps the byte count within the 32-bit prefix, with room for the 6 bytes added around it.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* characters = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    // Copies by count, so embedded nulls survive; null text gives zeroed characters for the caller
    // to fill.
    if (text != nullptr) std::memcpy(characters, text, bytes);
    else std::memset(characters, 0, bytes);
    characters[chars] = u'\0';
    return characters;
}

// Null stays null, while an empty string gives an allocated BSTR of length 0.
BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(Prefix(text));
}

// Read from the prefix, not by looking for a terminator, so embedded nulls count; null has length
// 0.
UINT SysStringByteLen(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, Prefix(text), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes); }

void CoTaskMemFree(void* memory) { std::free(memory); }

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    // 38 characters and the terminator, all or nothing: a smaller buffer is left untouched and 0
    // returned.
    if (buffer == nullptr || capacity < 39) return 0;
    for (int i = 0; i < 39; ++i) buffer[i] = static_cast<OLECHAR>(text[i]);
    return 39;
}

// Takes only the braced 38-character form, and writes `clsid` only once the whole text has parsed.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    char narrow[39] = {};
    for (int i = 0; i < 38; ++i) {
        // Stopping at the first null keeps a short text from being read past its end.
        if (text[i] == u'\0' || text[i] > 0x7F) return 0x800401F3;  // CO_E_CLASSSTRING
        narrow[i] = static_cast<char>(text[i]);
    }
    if (text[38] != u'\0') return 0x800401F3;
    unsigned d1, d2, d3, b[8];
    char close = 0;
    // Eleven numbers and the closing brace make 12. The brace is read with %c because sscanf's
    // count would not show a literal one missing.
    if (std::sscanf(narrow, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                    &b[4], &b[5], &b[6], &b[7], &close) != 12 ||
        close != '}')
        return 0x800401F3;
    clsid->Data1 = d1;
    clsid->Data2 = static_cast<uint16_t>(d2);
    clsid->Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) clsid->Data4[i] = static_cast<uint8_t>(b[i]);
    return S_OK;
}

void GetSystemTime(SYSTEMTIME* time) {
    if (time == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    time->wYear = static_cast<WORD>(utc.tm_year + 1900);
    time->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    time->wDay = static_cast<WORD>(utc.tm_mday);
    time->wHour = static_cast<WORD>(utc.tm_hour);
    time->wMinute = static_cast<WORD>(utc.tm_min);
    time->wSecond = static_cast<WORD>(utc.tm_sec);
    // From the same clock reading as the seconds, so the two agree; 987654321 ns gives 987.
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return CompareIgnoringAsciiCase(a, b); }
