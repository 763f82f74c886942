// Ribbon callbacks: the four IDispatch members, passed on to the managed
// Connect object's IDispatch with their arguments and results unchanged.

#include "diagnostics/trace_step.h"
#include "shim/forwarding_texts.h"
#include "shim/shim_addin.h"

namespace {
const WChar* const kNextDispatchFailure = WIDE("Inspect RecentTrace and file log for callback dispatch failures.");
}  // namespace

HRESULT STDMETHODCALLTYPE ShimAddin::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) return E_POINTER;
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) {
        *pctinfo = 0;
        return hr;
    }
    hr = managedDispatch_->GetTypeInfoCount(pctinfo);
    if (hr < 0)
        TraceStep(spec_, WIDE("idispatch_gettypeinfocount"), WIDE("ERROR"),
                  WIDE("Managed IDispatch GetTypeInfoCount failed."), hr, kNextDispatchFailure);
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    hr = managedDispatch_->GetTypeInfo(iTInfo, lcid, ppTInfo);
    if (hr < 0)
        TraceStep(spec_, WIDE("idispatch_gettypeinfo"), WIDE("ERROR"), WIDE("Managed IDispatch GetTypeInfo failed."),
                  hr, kNextDispatchFailure);
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                   DISPID* rgDispId) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    const auto names = [&] { return NamesText(rgszNames, cNames); };
    TraceStepWithDetail(spec_, WIDE("idispatch_getids"), WIDE("INFO"), names, S_OK, WIDE(""));
    hr = managedDispatch_->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
    if (hr < 0)
        TraceStepWithDetail(spec_, WIDE("idispatch_getids"), WIDE("ERROR"), names, hr,
                  WIDE("Ribbon callback name was not resolved. Check that the managed Connect object still exposes "
                       "the callback method."));
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimAddin::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                            UINT* puArgErr) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    TraceStepWithDetail(spec_, WIDE("idispatch_invoke"), WIDE("INFO"), [&] { return InvokeText(dispIdMember, wFlags); },
                        S_OK, WIDE(""));
    hr = managedDispatch_->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    if (hr < 0)
        TraceStepWithDetail(spec_, WIDE("idispatch_invoke"), WIDE("ERROR"),
                            [&] { return InvokeFailureText(dispIdMember, wFlags, hr, pExcepInfo); }, hr,
                            WIDE("Ribbon callback threw. Check the managed com-addin.log and this key's RecentTrace."));
    return hr;
}
