// The one ICLRRuntimeInfo, for v4.0.30319. GetInterface gives out exactly
// CLSID_CLRRuntimeHost with IID_ICLRRuntimeHost; the other documented
// combinations are no business of the shim's and are refused like an unknown
// class.

#include <atomic>

#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

class RuntimeInfo final : public ICLRRuntimeInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // The out pointer is already null at this point, so a refused caller is not left with a
        // stale pointer.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIidClrRuntimeInfo)) return E_NOINTERFACE;
        *ppv = static_cast<ICLRRuntimeInfo*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decremented value is kept in a local so that the journal, the check and the return
        // value agree even when another thread changes the count in between.
        const long count = --refs_;
        Journal("clr ICLRRuntimeInfo.Release -> " + std::to_string(count));
        // The count goes below zero only when there were more releases than references, which a
        // test can then find as a fault line.
        if (count < 0) Fault("ICLRRuntimeInfo released more often than referenced");
        return static_cast<ULONG>(count);
    }

    // The caller passes its capacity in characters and gets back the size needed, terminator
    // included: "v4.0.30319" has 10 characters, so 11. A null buffer or a capacity of 10 gets the
    // error together with that size, and the caller can retry.
    HRESULT STDMETHODCALLTYPE GetVersionString(LPWSTR buffer, DWORD* bufferChars) override {
        static constexpr wchar_t kVersion[] = L"v4.0.30319";
        if (bufferChars == nullptr) return E_POINTER;
        const DWORD needed = static_cast<DWORD>(wcslen(kVersion) + 1);
        // Read before the next line overwrites it, as the same variable carries the capacity in
        // and the needed size out.
        const DWORD given = *bufferChars;
        *bufferChars = needed;
        if (buffer == nullptr || given < needed) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        wcscpy(buffer, kVersion);
        // Only the call that delivers the text is journalled; a call that merely asks for the size
        // returns earlier and leaves no line.
        Journal("clr ICLRRuntimeInfo.GetVersionString -> " + Code(S_OK));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeDirectory(LPWSTR, DWORD*) override { return Unused("GetRuntimeDirectory"); }
    HRESULT STDMETHODCALLTYPE IsLoaded(HANDLE, BOOL*) override { return Unused("IsLoaded"); }
    HRESULT STDMETHODCALLTYPE LoadErrorString(UINT, LPWSTR, DWORD*, LONG) override { return Unused("LoadErrorString"); }
    // The journal line says LoadLibrary, not the C++ method's name, so a test has to look for
    // that.
    HRESULT STDMETHODCALLTYPE LoadRuntimeLibrary(LPCWSTR, HMODULE*) override { return Unused("LoadLibrary"); }
    HRESULT STDMETHODCALLTYPE GetProcAddress(LPCSTR, void**) override { return Unused("GetProcAddress"); }
    HRESULT STDMETHODCALLTYPE GetInterface(REFCLSID clsid, REFIID riid, void** ppUnk) override {
        // Decided first so that the journal line can carry the result, refusals included.
        const HRESULT hr = Interface(clsid, riid, ppUnk);
        Journal("clr ICLRRuntimeInfo.GetInterface clsid=" + GuidText(clsid) + " iid=" + GuidText(riid) + " -> " +
                Code(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE IsLoadable(BOOL*) override { return Unused("IsLoadable"); }
    HRESULT STDMETHODCALLTYPE SetDefaultStartupFlags(DWORD, LPCWSTR) override {
        return Unused("SetDefaultStartupFlags");
    }
    HRESULT STDMETHODCALLTYPE GetDefaultStartupFlags(DWORD*, LPWSTR, DWORD*) override {
        return Unused("GetDefaultStartupFlags");
    }
    HRESULT STDMETHODCALLTYPE BindAsLegacyV2Runtime() override { return Unused("BindAsLegacyV2Runtime"); }
    HRESULT STDMETHODCALLTYPE IsStarted(BOOL*, DWORD*) override { return Unused("IsStarted"); }

private:
    // The order of checks decides which error wins: a null out pointer first, then the scenario's
    // failure, then the class, then the interface. Under GetInterfaceFails even an unknown class
    // gets the scenario's code.
    HRESULT Interface(REFCLSID clsid, REFIID riid, void** ppUnk) {
        if (ppUnk == nullptr) return E_POINTER;  // documented
        *ppUnk = nullptr;
        // What Wine's mscoree answers when no runtime is installed, unless the test gave another code.
        if (CurrentScenario() == Scenario::GetInterfaceFails) return ScenarioCode(CLR_E_SHIM_RUNTIMELOAD);
        if (!IsEqualCLSID(clsid, kClsidClrRuntimeHost)) return CLASS_E_CLASSNOTAVAILABLE;
        if (!IsEqualIID(riid, kIidClrRuntimeHost)) return E_NOINTERFACE;
        *ppUnk = NewRuntimeHostReference();
        return S_OK;
    }
    HRESULT Unused(const char* method) {
        Journal(std::string("clr ICLRRuntimeInfo.") + method + " -> " + Code(E_NOTIMPL));
        return E_NOTIMPL;
    }

    // Starts at zero because the static object has no owner; the first NewRuntimeInfoReference
    // makes it 1. Atomic, since COM references may be counted from several threads.
    std::atomic<long> refs_{0};
};

RuntimeInfo g_runtimeInfo;

}  // namespace

ICLRRuntimeInfo* NewRuntimeInfoReference() {
    // This reference belongs to the caller, who has to give it back with Release.
    g_runtimeInfo.AddRef();
    return &g_runtimeInfo;
}

}  // namespace kestrane::standin
