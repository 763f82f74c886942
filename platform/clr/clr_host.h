#pragma once
// The .NET Framework 4 runtime, started once per process through mscoree.

#include "platform/win32.h"

// The system's interface, declared by its mscoree.h.
struct ICLRRuntimeHost;

namespace kestrane {

class ClrHost {
public:
    // The first call loads mscoree.dll and starts CLR v4.0.30319; every later
    // call gives back that same host, started or failed.
    static const ClrHost& Started() noexcept;
    // The host once Started has run in this process, else null.
    static const ClrHost* IfStarted() noexcept;

    bool Ready() const noexcept { return host_ != nullptr; }
    HRESULT FailureCode() const noexcept { return failureCode_; }
    const WString& FailureText() const noexcept { return failureText_; }

    // Runs Kestrane.Activation.ManagedActivation.<method>(argument) from the
    // helper at `helperPath` in the default domain.
    HRESULT Call(const WString& helperPath, const WChar* method, const WString& argument, DWORD& result) const noexcept;

private:
    static ClrHost Start() noexcept;
    void Fail(HRESULT code, const WChar* what) noexcept;

    // Kept for the life of the process and never released: a CLR cannot be
    // unloaded, and releasing it from DLL_PROCESS_DETACH would call into the
    // runtime under the loader lock.
    ICLRRuntimeHost* host_ = nullptr;
    HRESULT failureCode_ = S_OK;
    WString failureText_;
};

}  // namespace kestrane
