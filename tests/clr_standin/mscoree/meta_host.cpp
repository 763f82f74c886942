// CLRCreateInstance and the process's one ICLRMetaHost, as the hosting
// documentation describes them. Only CLSID_CLRMetaHost with IID_ICLRMetaHost
// and the version v4.0.30319 are given out; everything else gets the refusal
// the documentation and COM's conventions name for it.

#include <atomic>

#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane {

namespace standin {
namespace {

constexpr wchar_t kOnlyVersion[] = L"v4.0.30319";

class MetaHost final : public ICLRMetaHost {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIidClrMetaHost)) return E_NOINTERFACE;
        *ppv = static_cast<ICLRMetaHost*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long count = --refs_;
        Journal("clr ICLRMetaHost.Release -> " + std::to_string(count));
        if (count < 0) Fault("ICLRMetaHost released more often than referenced");
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE GetRuntime(LPCWSTR version, REFIID riid, void** runtime) override {
        const HRESULT hr = Runtime(version, riid, runtime);
        Journal("clr ICLRMetaHost.GetRuntime version=" + Quoted(version) + " iid=" + GuidText(riid) + " -> " +
                Code(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetVersionFromFile(LPCWSTR, LPWSTR, DWORD*) override {
        return Unused("GetVersionFromFile");
    }
    HRESULT STDMETHODCALLTYPE EnumerateInstalledRuntimes(IEnumUnknown**) override {
        return Unused("EnumerateInstalledRuntimes");
    }
    HRESULT STDMETHODCALLTYPE EnumerateLoadedRuntimes(HANDLE, IEnumUnknown**) override {
        return Unused("EnumerateLoadedRuntimes");
    }
    HRESULT STDMETHODCALLTYPE RequestRuntimeLoadedNotification(void*) override {
        return Unused("RequestRuntimeLoadedNotification");
    }
    HRESULT STDMETHODCALLTYPE QueryLegacyV2RuntimeBinding(REFIID, void**) override {
        return Unused("QueryLegacyV2RuntimeBinding");
    }
    HRESULT STDMETHODCALLTYPE ExitProcess(INT32) override { return Unused("ExitProcess"); }

private:
    HRESULT Runtime(LPCWSTR version, REFIID riid, void** runtime) {
        // Documented: E_POINTER for a null version or out pointer.
        if (runtime == nullptr || version == nullptr) return E_POINTER;
        *runtime = nullptr;
        // The documentation's activation codes: a version that is not there is
        // CLR_E_SHIM_RUNTIMELOAD; the test can make v4.0.30319 be missing too.
        if (wcscmp(version, kOnlyVersion) != 0 || CurrentScenario() == Scenario::GetRuntimeFails)
            return CLR_E_SHIM_RUNTIMELOAD;
        // IID_ICLRRuntimeInfo is the only documented interface.
        if (!IsEqualIID(riid, kIidClrRuntimeInfo)) return E_NOINTERFACE;
        *runtime = NewRuntimeInfoReference();
        return S_OK;
    }
    HRESULT Unused(const char* method) {
        Journal(std::string("clr ICLRMetaHost.") + method + " -> " + Code(E_NOTIMPL));
        return E_NOTIMPL;
    }

    std::atomic<long> refs_{0};
};

MetaHost g_metaHost;

HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** ppInterface) {
    if (ppInterface == nullptr) return E_POINTER;  // documented
    *ppInterface = nullptr;
    if (CurrentScenario() == Scenario::CreateInstanceFails) return ScenarioCode(E_FAIL);
    // ICLRMetaHostPolicy and ICLRDebugging are documented too; nothing of ours
    // asks for them, so they are refused like an unknown class.
    if (!IsEqualCLSID(clsid, kClsidClrMetaHost)) return CLASS_E_CLASSNOTAVAILABLE;
    if (!IsEqualIID(riid, kIidClrMetaHost)) return E_NOINTERFACE;
    *ppInterface = NewMetaHostReference();
    return S_OK;
}

}  // namespace

ICLRMetaHost* NewMetaHostReference() {
    g_metaHost.AddRef();
    return &g_metaHost;
}

}  // namespace standin

extern "C" HRESULT WINAPI CLRCreateInstance(REFCLSID clsid, REFIID riid, void** ppInterface) {
    const HRESULT hr = standin::CreateInstance(clsid, riid, ppInterface);
    standin::Journal("clr CLRCreateInstance clsid=" + standin::GuidText(clsid) + " iid=" + standin::GuidText(riid) +
                     " -> " + standin::Code(hr));
    return hr;
}

// Tells the stand-in from any other mscoree.dll that may be loaded.
extern "C" int KestraneStandinMarker() { return kStandinMarkerValue; }

}  // namespace kestrane
