// How long Kestrane.dll takes in a fresh process from LoadLibraryW to the
// first instance its class factory creates: Office's first use of the
// add-in. The process is set up as Office's would be when it loads an
// add-in: COM initialised on the thread, the system DLLs the module imports
// already loaded. No managed code runs yet (activation waits for the first
// forwarded call), so Wine, which has no .NET, runs it as Windows would.
//
//   kestrane_load_time <path of Kestrane.dll> DOCX|XLSX|PPTX
// prints the microseconds to the created instance, those of LoadLibraryW
// alone, and "on" or "off" for that host's diagnostics switch, which adds
// the trace steps of both calls when on.

#include <cstdio>

#include "bench/probe_support.h"
#include "diagnostics/diagnostics_switch.h"
#include "hosts/host_table.h"

using namespace kestrane;

int wmain(int argc, wchar_t** argv) {
    const AddinSpec* spec = argc == 3 ? SpecOf(argv[2]) : nullptr;
    if (spec == nullptr) {
        std::fprintf(stderr, "usage: kestrane_load_time <path of Kestrane.dll> DOCX|XLSX|PPTX\n");
        return 2;
    }
    for (const wchar_t* name : kPreloaded)
        if (LoadLibraryW(name) == nullptr) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

    LARGE_INTEGER start;
    LARGE_INTEGER loaded;
    LARGE_INTEGER created;
    QueryPerformanceCounter(&start);
    HMODULE module = LoadLibraryW(argv[1]);
    QueryPerformanceCounter(&loaded);
    auto getClassObject = module ? reinterpret_cast<GetClassObject>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")))
                                 : nullptr;
    IClassFactory* factory = nullptr;
    IUnknown* addin = nullptr;
    HRESULT hr = getClassObject ? getClassObject(spec->clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))
                                : HRESULT_FROM_WIN32(GetLastError());
    if (hr == S_OK) hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&addin));
    QueryPerformanceCounter(&created);

    if (hr != S_OK) {
        std::fprintf(stderr, "no instance was created: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    addin->Release();
    factory->Release();
    std::printf("%.0f %.0f %s\n", Microseconds(start, created), Microseconds(start, loaded),
                IsRegistryDiagnosticsEnabled(*spec) ? "on" : "off");
    CoUninitialize();
    return 0;
}
