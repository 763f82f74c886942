// The one ICLRRuntimeHost. Start starts the runtime once per process (S_OK,
// then S_FALSE); ExecuteInDefaultAppDomain runs one of the activation
// helper's two entry points after checking that it was asked for exactly the
// helper beside the module that calls it.

#include <atomic>

#include "platform/managed_helper.h"
#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

enum class RuntimeState { NotStarted, Started, Unusable };

// The folder of the module whose code is at `address`, with a trailing separator.
std::wstring FolderOfModuleAt(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) return {};
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

bool FileExists(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class RuntimeHost final : public ICLRRuntimeHost {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIidClrRuntimeHost)) return E_NOINTERFACE;
        *ppv = static_cast<ICLRRuntimeHost*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long count = --refs_;
        Journal("clr ICLRRuntimeHost.Release -> " + std::to_string(count));
        if (count < 0) Fault("ICLRRuntimeHost released more often than referenced");
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE Start() override {
        const HRESULT hr = StartRuntime();
        Journal("clr ICLRRuntimeHost.Start -> " + Code(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return Unused("Stop"); }
    HRESULT STDMETHODCALLTYPE SetHostControl(IHostControl*) override { return Unused("SetHostControl"); }
    HRESULT STDMETHODCALLTYPE GetCLRControl(ICLRControl**) override { return Unused("GetCLRControl"); }
    HRESULT STDMETHODCALLTYPE UnloadAppDomain(DWORD, WINBOOL) override { return Unused("UnloadAppDomain"); }
    HRESULT STDMETHODCALLTYPE ExecuteInAppDomain(DWORD, FExecuteInAppDomainCallback, void*) override {
        return Unused("ExecuteInAppDomain");
    }
    HRESULT STDMETHODCALLTYPE GetCurrentAppDomainId(DWORD*) override { return Unused("GetCurrentAppDomainId"); }
    HRESULT STDMETHODCALLTYPE ExecuteApplication(LPCWSTR, DWORD, LPCWSTR*, DWORD, LPCWSTR*, int*) override {
        return Unused("ExecuteApplication");
    }

    HRESULT STDMETHODCALLTYPE ExecuteInDefaultAppDomain(LPCWSTR assemblyPath, LPCWSTR typeName, LPCWSTR methodName,
                                                        LPCWSTR argument, DWORD* returnValue) override {
        const std::wstring callerFolder = FolderOfModuleAt(__builtin_return_address(0));
        DWORD returned = 0;
        const HRESULT hr = Execute(callerFolder, assemblyPath, typeName, methodName, argument, returnValue, returned);
        Journal("clr ICLRRuntimeHost.ExecuteInDefaultAppDomain assembly=" + Quoted(assemblyPath) +
                " type=" + Quoted(typeName) + " method=" + Quoted(methodName) + " argument=" + Quoted(argument) +
                " -> " + Code(hr) + (hr == S_OK ? " returned=" + Hex32(returned) : std::string()));
        return hr;
    }

private:
    HRESULT StartRuntime() {
        if (state_ == RuntimeState::Unusable) return HOST_E_CLRNOTAVAILABLE;
        if (state_ == RuntimeState::Started) return S_FALSE;
        switch (CurrentScenario()) {
        case Scenario::StartFails: {
            // Documented for E_FAIL: the runtime cannot be used in the process any more.
            state_ = RuntimeState::Unusable;
            return ScenarioCode(E_FAIL);
        }
        case Scenario::StartNotImplemented:
            // Wine's host: the runtime starts on the first call that needs it.
            return E_NOTIMPL;
        case Scenario::StartedElsewhere: state_ = RuntimeState::Started; return S_FALSE;
        default: state_ = RuntimeState::Started; return S_OK;
        }
    }

    HRESULT Execute(const std::wstring& callerFolder, LPCWSTR assemblyPath, LPCWSTR typeName, LPCWSTR methodName,
                    LPCWSTR argument, DWORD* returnValue, DWORD& returned) {
        // Documented: once the runtime failed, every hosting call answers this.
        if (state_ == RuntimeState::Unusable) return HOST_E_CLRNOTAVAILABLE;
        if (returnValue == nullptr) {
            Fault("ExecuteInDefaultAppDomain without a place for the return value");
            return E_POINTER;
        }
        if (assemblyPath == nullptr || typeName == nullptr || methodName == nullptr) return E_POINTER;
        // The runtime starts itself on the first request to run managed code.
        if (state_ == RuntimeState::NotStarted) state_ = RuntimeState::Started;

        const std::wstring expectedHelper = callerFolder + kActivationHelperFile;
        if (callerFolder.empty() || expectedHelper != assemblyPath)
            Fault("ExecuteInDefaultAppDomain was given " + Quoted(assemblyPath) +
                  ", not the helper beside its caller " + Quoted(expectedHelper.c_str()));
        if (CurrentScenario() == Scenario::ExecuteFails) return ScenarioCode(HOST_E_TIMEOUT);
        // What the runtime reports for a helper that is not there, a type the
        // helper lacks and a method the type lacks.
        if (!FileExists(assemblyPath)) return COR_E_FILENOTFOUND;
        if (wcscmp(typeName, kActivationHelperType) != 0) return COR_E_TYPELOAD;
        int32_t result = 0;
        if (wcscmp(methodName, kActivateMethod) == 0) {
            result = Activate(argument);
        } else if (wcscmp(methodName, kReleaseHandleMethod) == 0) {
            result = ReleaseHandle(argument);
        } else {
            return COR_E_MISSINGMETHOD;
        }
        // Documented: the return value is set only when the call succeeds.
        returned = static_cast<DWORD>(result);
        *returnValue = returned;
        return S_OK;
    }

    HRESULT Unused(const char* method) {
        Journal(std::string("clr ICLRRuntimeHost.") + method + " -> " + Code(E_NOTIMPL));
        return E_NOTIMPL;
    }

    std::atomic<long> refs_{0};
    RuntimeState state_ = RuntimeState::NotStarted;
};

RuntimeHost g_runtimeHost;

}  // namespace

ICLRRuntimeHost* NewRuntimeHostReference() {
    g_runtimeHost.AddRef();
    return &g_runtimeHost;
}

}  // namespace kestrane::standin
