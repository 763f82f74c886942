// Office's request for the ribbon XML, answered by the managed Connect object.

#include "diagnostics/trace_step.h"
#include "shim/forwarding_texts.h"
#include "shim/shim_addin.h"

namespace kestrane {

// The result slot is tested and emptied before anything is loaded, so a failed activation leaves
// Office a null string, not a stale pointer.
HRESULT STDMETHODCALLTYPE ShimAddin::GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) {
    if (ribbonXml == nullptr) return E_POINTER;
    *ribbonXml = nullptr;
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    TraceStepWithDetail(
        spec_, TraceStage::GetCustomUi, TraceStatus::Info, [&] { return RibbonIdText(ribbonId); }, S_OK, WIDE(""));
    // The managed side writes straight into Office's slot; the shim neither copies nor frees the
    // string.
    hr = managed_.Ribbon()->GetCustomUI(ribbonId, ribbonXml);
    // Only the code is tested, so a success record does not prove that XML was returned.
    if (hr < 0)
        TraceStep(spec_, TraceStage::GetCustomUi, TraceStatus::Error, WIDE("Managed GetCustomUI returned failure."), hr,
                  WIDE("Ribbon XML could not be provided. Inspect RecentTrace and the managed log."));
    else
        TraceStep(spec_, TraceStage::GetCustomUi, TraceStatus::Success,
                  WIDE("Managed ribbon XML returned successfully."), hr, WIDE(""));
    return hr;
}

}  // namespace kestrane
