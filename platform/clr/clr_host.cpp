#include "platform/clr/clr_host.h"

#include <atomic>

#include "platform/clr/clr_hosting.h"
#include "platform/com_ptr.h"
#include "platform/managed_helper.h"

namespace kestrane {

namespace {

std::atomic<const ClrHost*> g_startedHost{nullptr};

HRESULT LastErrorCode() {
    DWORD error = GetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// mscoree.dll from the system folder and nowhere else: a search by name would
// let a copy planted in Office's folder or in the current folder (a document's
// share) win wherever the system has none.
HMODULE LoadSystemMscoree() {
    HMODULE module = LoadLibraryExW(L"mscoree.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // A loader without the search flags (Windows 7 before its loader update):
    // the full path in the system folder, never a search by name.
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    WString path(folder, length);
    path += L"\\mscoree.dll";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

const ClrHost& ClrHost::Started() noexcept {
    static const ClrHost host = Start();
    g_startedHost.store(&host);
    return host;
}

const ClrHost* ClrHost::IfStarted() noexcept { return g_startedHost.load(); }

void ClrHost::Fail(HRESULT code, const WChar* what) noexcept {
    failureCode_ = code;
    try {
        failureText_ = WString(L"The .NET Framework runtime could not be started: ") + what;
    } catch (...) {
        failureText_.clear();
    }
}

ClrHost ClrHost::Start() noexcept {
    ClrHost clr;
    // Never freed: the runtime it starts stays in the process.
    HMODULE mscoree = LoadSystemMscoree();
    if (mscoree == nullptr) {
        clr.Fail(LastErrorCode(),
                 L"mscoree.dll could not be loaded from the system folder; the .NET Framework is not installed.");
        return clr;
    }
    auto createInstance = reinterpret_cast<CLRCreateInstanceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(mscoree, "CLRCreateInstance")));
    if (createInstance == nullptr) {
        clr.Fail(LastErrorCode(), L"mscoree.dll has no CLRCreateInstance; the .NET Framework 4 is not installed.");
        return clr;
    }
    ComPtr<ICLRMetaHost> metaHost;
    HRESULT hr = createInstance(kClsidClrMetaHost, kIidClrMetaHost, metaHost.put_void());
    if (FAILED(hr)) {
        clr.Fail(hr, L"CLRCreateInstance(CLSID_CLRMetaHost) failed.");
        return clr;
    }
    ComPtr<ICLRRuntimeInfo> runtimeInfo;
    hr = metaHost->GetRuntime(L"v4.0.30319", kIidClrRuntimeInfo, runtimeInfo.put_void());
    if (FAILED(hr)) {
        clr.Fail(hr, L"ICLRMetaHost::GetRuntime(v4.0.30319) failed.");
        return clr;
    }
    ComPtr<ICLRRuntimeHost> runtimeHost;
    hr = runtimeInfo->GetInterface(kClsidClrRuntimeHost, kIidClrRuntimeHost, runtimeHost.put_void());
    if (FAILED(hr)) {
        clr.Fail(hr, L"ICLRRuntimeInfo::GetInterface(CLSID_CLRRuntimeHost, IID_ICLRRuntimeHost) failed.");
        return clr;
    }
    // S_FALSE: another host in the process has started it already. E_NOTIMPL:
    // a host (Wine's) that starts the runtime on first use; the helper's call
    // below then reports on its own whether a runtime is really there.
    hr = runtimeHost->Start();
    if (FAILED(hr) && hr != E_NOTIMPL) {
        clr.Fail(hr, L"ICLRRuntimeHost::Start failed.");
        return clr;
    }
    clr.host_ = runtimeHost.detach();
    return clr;
}

HRESULT ClrHost::Call(const WString& helperPath, const WChar* method, const WString& argument,
                      DWORD& result) const noexcept {
    return host_->ExecuteInDefaultAppDomain(helperPath.c_str(), kActivationHelperType, method, argument.c_str(),
                                            &result);
}

}  // namespace kestrane
