// The five IDTExtensibility2 calls, passed on to the managed Connect object
// with their arguments and results unchanged.

#include "diagnostics/trace_step.h"
#include "kestrane_product.h"
#include "shim/shim_addin.h"

namespace kestrane {

// Loads the managed add-in if it is not held yet, so this call may run a whole activation before
// forwarding. Success from the load means the extensibility pointer is held, which is why it is
// used below without a null test.
HRESULT STDMETHODCALLTYPE ShimAddin::OnConnection(IDispatch* application, ext_ConnectMode connectMode,
                                                  IDispatch* addInInst, SAFEARRAY** custom) {
    HRESULT hr = EnsureManagedLoaded();
    // The failing activation step has already been traced, so the code goes back to Office without
    // a second record.
    if (hr < 0) return hr;
    TraceStep(spec_, TraceStage::OnConnection, TraceStatus::Info, WIDE("Forwarding OnConnection to managed Connect."),
              S_OK, WIDE(""));
    hr = managed_.Extensibility()->OnConnection(application, connectMode, addInInst, custom);
    // Only negative codes are failures: S_FALSE, which is 1, is traced as success and still
    // returned as it came.
    if (hr < 0)
        TraceStep(spec_, TraceStage::OnConnection, TraceStatus::Error, WIDE("Managed OnConnection returned failure."),
                  hr,
                  WIDE_TEXT("Open %LOCALAPPDATA%\\" KESTRANE_COMPANY_NAME
                            "\\Logs\\<APP>\\com-addin.log for the managed exception details."));
    else
        TraceStep(spec_, TraceStage::OnConnection, TraceStatus::Success, WIDE("Managed OnConnection completed."), hr,
                  WIDE("Native shim is active. If UI still fails, test a ribbon click and inspect RecentTrace."));
    return hr;
}

// Goes through the same load check as the other calls, so it would activate the add-in if nothing
// were held. The references are not given back here; they stay until the shim is destroyed or
// ReleaseManagedInterfaces is called.
HRESULT STDMETHODCALLTYPE ShimAddin::OnDisconnection(ext_DisconnectMode removeMode, SAFEARRAY** custom) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    TraceStep(spec_, TraceStage::OnDisconnection, TraceStatus::Info,
              WIDE("Forwarding OnDisconnection to managed Connect."), S_OK, WIDE(""));
    hr = managed_.Extensibility()->OnDisconnection(removeMode, custom);
    if (hr < 0)
        TraceStep(spec_, TraceStage::OnDisconnection, TraceStatus::Error,
                  WIDE("Managed OnDisconnection returned failure."), hr,
                  WIDE("Inspect the managed log for cleanup errors."));
    return hr;
}

// Adds no trace of its own around the forwarded call; only an activation started by the load check
// leaves records.
HRESULT STDMETHODCALLTYPE ShimAddin::OnAddInsUpdate(SAFEARRAY** custom) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    return managed_.Extensibility()->OnAddInsUpdate(custom);
}

// Traces the forwarded call only when it fails, so a quiet trace here means it was either not made
// or succeeded.
HRESULT STDMETHODCALLTYPE ShimAddin::OnStartupComplete(SAFEARRAY** custom) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    hr = managed_.Extensibility()->OnStartupComplete(custom);
    if (hr < 0)
        TraceStep(spec_, TraceStage::OnStartupComplete, TraceStatus::Error,
                  WIDE("Managed OnStartupComplete returned failure."), hr,
                  WIDE("Inspect the managed log for startup completion failures."));
    return hr;
}

// Same pattern as startup completion: load check, forward, trace a failure, return the managed
// code. The managed object stays held afterwards, so a later OnDisconnection can still reach it.
HRESULT STDMETHODCALLTYPE ShimAddin::OnBeginShutdown(SAFEARRAY** custom) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    hr = managed_.Extensibility()->OnBeginShutdown(custom);
    if (hr < 0)
        TraceStep(spec_, TraceStage::OnBeginShutdown, TraceStatus::Error,
                  WIDE("Managed OnBeginShutdown returned failure."), hr,
                  WIDE("Inspect the managed log for shutdown failures."));
    return hr;
}

}  // namespace kestrane
