// The first activation of a fresh process on the managed runtime behind
// mscoree (under Wine: the Windows Mono runtime behind Wine's mscoree), as
// Office meets it: from LoadLibraryW of Kestrane.dll to the add-in's
// OnConnection returning S_OK. Against it, the same runtime used without the
// shim: mscoree's hosting API called here, the activation helper run with a
// record, the interfaces the shim takes, and OnConnection called on the
// object it created. The process is set up as load_time.cpp sets it up for
// Office: COM initialised on the thread, the system DLLs the module imports
// already loaded.
//
//   kestrane_first_activation shim|helper <folder> DOCX|XLSX|PPTX
// <folder> holds Kestrane.dll, Kestrane.Activation.dll and the host's sample
// add-in. Prints the microseconds to OnConnection's S_OK and, for the shim,
// "on" or "off" for the host's diagnostics switch and the microseconds to the
// created instance (no managed code runs before OnConnection), else "- -".

#include <cstdio>

#include "bench/probe_support.h"
#include "diagnostics/diagnostics_switch.h"
#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/clr/clr_hosting.h"
#include "platform/com_ptr.h"
#include "platform/file_system.h"
#include "platform/managed_helper.h"

namespace kestrane {

namespace {

// Office's first call, as kestrane-diag smoke makes it.
HRESULT Connect(IDTExtensibility2* addin) {
    SAFEARRAY* custom = nullptr;
    return addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom);
}

// Through the shim: Office's load of the module, its factory and instance
// (`created` is when that was done), and the first call, which activates the
// add-in. The add-in stays in `addin`, as Office keeps it, so that no
// release falls into the time.
HRESULT ThroughShim(const WString& folder, const AddinSpec& spec, ComPtr<IDTExtensibility2>& addin,
                    LARGE_INTEGER& created) {
    HMODULE module = LoadLibraryW(JoinPath(folder, L"Kestrane.dll").c_str());
    auto getClassObject = module ? reinterpret_cast<GetClassObject>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")))
                                 : nullptr;
    if (getClassObject == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(spec.clsid, IID_IClassFactory, factory.put_void());
    if (hr == S_OK) hr = factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void());
    QueryPerformanceCounter(&created);
    return hr == S_OK ? Connect(addin.get()) : hr;
}

// The runtime's host as mscoree hands it out, by the calls the shim makes.
HRESULT StartRuntime(ComPtr<ICLRRuntimeHost>& host) {
    HMODULE mscoree = LoadLibraryExW(L"mscoree.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto createInstance = mscoree ? reinterpret_cast<CLRCreateInstanceFunction>(
                                        reinterpret_cast<void (*)()>(GetProcAddress(mscoree, "CLRCreateInstance")))
                                  : nullptr;
    if (createInstance == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    ComPtr<ICLRMetaHost> metaHost;
    ComPtr<ICLRRuntimeInfo> runtimeInfo;
    HRESULT hr = createInstance(kClsidClrMetaHost, kIidClrMetaHost, metaHost.put_void());
    if (hr == S_OK) hr = metaHost->GetRuntime(L"v4.0.30319", kIidClrRuntimeInfo, runtimeInfo.put_void());
    if (hr == S_OK) hr = runtimeInfo->GetInterface(kClsidClrRuntimeHost, kIidClrRuntimeHost, host.put_void());
    if (hr != S_OK) return hr;
    // Wine's host starts the runtime on first use and answers E_NOTIMPL.
    hr = host->Start();
    return hr == E_NOTIMPL || hr == S_FALSE ? S_OK : hr;
}

// Without the shim: the helper's Activate run with a record, the three
// interfaces the shim takes from the object it created (a COM wrapper makes
// each interface's table on its first query), then the first call. The
// add-in stays in `addin`.
HRESULT HelperDirectly(const WString& folder, const AddinSpec& spec, ComPtr<IDTExtensibility2>& addin) {
    ComPtr<ICLRRuntimeHost> host;
    HRESULT hr = StartRuntime(host);
    if (hr != S_OK) return hr;
    const WString helper = JoinPath(folder, kActivationHelperFile);
    const WString assembly = JoinPath(folder, spec.managedAssemblyFile);
    ActivationRecord record = MakeActivationRecord({folder.c_str(), assembly.c_str(), spec.managedTypeName});
    DWORD returned = 0;
    hr = host->ExecuteInDefaultAppDomain(helper.c_str(), kActivationHelperType, kActivateMethod,
                                         WidenAscii(AddressText(&record)).c_str(), &returned);
    ComPtr<IUnknown> unknown;
    unknown.attach(static_cast<IUnknown*>(record.unknown));
    CoTaskMemFree(record.errorText);
    if (hr != S_OK) return hr;
    if (static_cast<int32_t>(returned) != kActivationRecordWritten) return static_cast<HRESULT>(returned);
    if (record.step != static_cast<int32_t>(ActivationStep::Created) || !unknown)
        return record.hresult != S_OK ? record.hresult : E_FAIL;
    ComPtr<IRibbonExtensibility> ribbon;
    ComPtr<IDispatch> dispatch;
    hr = unknown->QueryInterface(IID_IDTExtensibility2, addin.put_void());
    if (hr == S_OK) hr = unknown->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void());
    if (hr == S_OK) hr = unknown->QueryInterface(IID_IDispatch, dispatch.put_void());
    return hr == S_OK ? Connect(addin.get()) : hr;
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

int wmain(int argc, wchar_t** argv) {
    const bool shim = argc == 4 && lstrcmpW(argv[1], L"shim") == 0;
    const bool helper = argc == 4 && lstrcmpW(argv[1], L"helper") == 0;
    const AddinSpec* spec = argc == 4 ? SpecOf(argv[3]) : nullptr;
    if ((!shim && !helper) || spec == nullptr) {
        std::fprintf(stderr, "usage: kestrane_first_activation shim|helper <folder> DOCX|XLSX|PPTX\n");
        return 2;
    }
    for (const wchar_t* name : kPreloaded)
        if (LoadLibraryW(name) == nullptr) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

    const WString folder = argv[2];
    ComPtr<IDTExtensibility2> addin;
    LARGE_INTEGER start;
    LARGE_INTEGER created;
    LARGE_INTEGER connected;
    QueryPerformanceCounter(&start);
    const HRESULT hr = shim ? ThroughShim(folder, *spec, addin, created) : HelperDirectly(folder, *spec, addin);
    QueryPerformanceCounter(&connected);
    if (hr != S_OK) {
        std::fprintf(stderr, "%s: OnConnection did not return S_OK: 0x%08lX\n", shim ? "shim" : "helper",
                     static_cast<unsigned long>(hr));
        return 1;
    }
    if (shim)
        std::printf("%.0f %s %.0f\n", Microseconds(start, connected),
                    IsRegistryDiagnosticsEnabled(*spec) ? "on" : "off", Microseconds(start, created));
    else std::printf("%.0f - -\n", Microseconds(start, connected));
    addin.reset();
    CoUninitialize();
    return 0;
}
