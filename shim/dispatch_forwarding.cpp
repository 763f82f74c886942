// Ribbon callbacks: the four IDispatch members, passed on to the managed
// Connect object's IDispatch with their arguments and results unchanged.

#include "diagnostics/trace_step.h"
#include "shim/forwarding_texts.h"
#include "shim/shim_addin.h"

namespace kestrane {

namespace {
// Shared by the two type-info methods; the other two have advice of their own.
const WChar* const kNextDispatchFailure = WIDE("Inspect RecentTrace and file log for callback dispatch failures.");
}  // namespace

HRESULT STDMETHODCALLTYPE ShimAddin::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) return E_POINTER;
    // Each of the four members does this first, since managed_ is used only after it succeeds. On
    // failure its code goes back to the caller and the managed object is not called.
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) {
        *pctinfo = 0;
        return hr;
    }
    hr = managed_.Dispatch()->GetTypeInfoCount(pctinfo);
    // Only negative codes count as failures here and below; S_FALSE, which is 1, is passed on
    // without an error entry.
    if (hr < 0)
        TraceStep(spec_, TraceStage::DispatchGetTypeInfoCount, TraceStatus::Error,
                  WIDE("Managed IDispatch GetTypeInfoCount failed."), hr, kNextDispatchFailure);
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) return E_POINTER;
    // A caller that reads it after a failed activation sees none, not garbage.
    *ppTInfo = nullptr;
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    hr = managed_.Dispatch()->GetTypeInfo(iTInfo, lcid, ppTInfo);
    if (hr < 0)
        TraceStep(spec_, TraceStage::DispatchGetTypeInfo, TraceStatus::Error,
                  WIDE("Managed IDispatch GetTypeInfo failed."), hr, kNextDispatchFailure);
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                   DISPID* rgDispId) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    // One function serves both traces, so the entry before the call and the one after a failure
    // describe the same names. It reads the caller's array by reference and must not be used after
    // this method returns.
    const auto names = [&] { return NamesText(rgszNames, cNames); };
    TraceStepWithDetail(spec_, TraceStage::DispatchGetIds, TraceStatus::Info, names, S_OK, WIDE(""));
    // The ids and the result code go back as the managed object gave them, so an unknown name
    // still reaches the caller as its original error.
    hr = managed_.Dispatch()->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    if (hr < 0)
        TraceStepWithDetail(
            spec_, TraceStage::DispatchGetIds, TraceStatus::Error, names, hr,
            WIDE("Ribbon callback name was not resolved. Check that the managed Connect object still exposes "
                 "the callback method."));
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                            UINT* puArgErr) {
    // If this fails, the result, exception and argument-error outputs are left untouched, so the
    // caller has just the returned code to go by.
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    // Traced before the call, so the order of entries shows the callback ahead of whatever it
    // causes.
    TraceStepWithDetail(
        spec_, TraceStage::DispatchInvoke, TraceStatus::Info, [&] { return InvokeText(dispIdMember, wFlags); }, S_OK,
        WIDE(""));
    // The caller's own pointers are passed through, so the managed side writes its result and
    // exception details straight into them.
    hr = managed_.Dispatch()->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    // The failure text is built after the call because it draws on pExcepInfo, which the callee
    // may just have filled. Those details still belong to the caller, so they must not be freed or
    // changed here.
    if (hr < 0)
        TraceStepWithDetail(
            spec_, TraceStage::DispatchInvoke, TraceStatus::Error,
            [&] { return InvokeFailureText(dispIdMember, wFlags, hr, pExcepInfo); }, hr,
            WIDE("Ribbon callback threw. Check the managed com-addin.log and this key's RecentTrace."));
    return hr;
}

}  // namespace kestrane
