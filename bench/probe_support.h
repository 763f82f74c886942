#pragma once
// What the Windows probes share: how they find Kestrane.dll's export, the
// system libraries loaded before the clock starts, the host named on the
// command line, and the clock.

#include "hosts/host_table.h"
#include "platform/win32.h"

namespace kestrane {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);

// What Kestrane.dll imports besides kernel32 and msvcrt, which every program has.
inline const wchar_t* const kPreloaded[] = {L"advapi32.dll", L"ole32.dll", L"oleaut32.dll"};

inline const AddinSpec* SpecOf(const wchar_t* hostTag) {
    for (const AddinSpec* spec : {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC})
        if (lstrcmpW(spec->hostTag, hostTag) == 0) return spec;
    return nullptr;
}

inline double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

}  // namespace kestrane
