// Office's custom task pane factory, handed on to a managed Connect object
// that creates task panes. An add-in without them is normal: the call then
// succeeds and does nothing.

#include "diagnostics/trace_step.h"
#include "kestrane_product.h"
#include "shim/shim_addin.h"

namespace kestrane {

// Activates the add-in first if needed, since whether it takes task panes is known only after its
// interfaces were queried.
HRESULT STDMETHODCALLTYPE ShimAddin::CTPFactoryAvailable(ICTPFactory* ctpFactoryInst) {
    HRESULT hr = EnsureManagedLoaded();
    if (hr < 0) return hr;
    // Null when the managed object refused the interface, or when the host has no task panes and
    // the query was never made. Neither stops activation, so the pointer must be tested here,
    // unlike the three forwarding ones.
    ICustomTaskPaneConsumer* consumer = managed_.TaskPaneConsumer();
    if (consumer == nullptr) {
        TraceStep(spec_, TraceStage::CtpFactoryAvailable, TraceStatus::Info,
                  WIDE("The managed Connect does not implement ICustomTaskPaneConsumer: the add-in has no task "
                       "panes."),
                  S_OK,
                  WIDE("Nothing to do unless the add-in should show a task pane; then implement "
                       "ICustomTaskPaneConsumer on its Connect class."));
        // Success, so that Office does not take an add-in without panes for a failing one.
        return S_OK;
    }
    TraceStep(spec_, TraceStage::CtpFactoryAvailable, TraceStatus::Info,
              WIDE("Forwarding CTPFactoryAvailable to managed Connect."), S_OK, WIDE(""));
    // The factory pointer is passed on as received; the shim keeps no reference of its own.
    hr = consumer->CTPFactoryAvailable(ctpFactoryInst);
    // As in OnConnection, the sign alone decides which record is written.
    if (hr < 0)
        TraceStep(spec_, TraceStage::CtpFactoryAvailable, TraceStatus::Error,
                  WIDE("Managed CTPFactoryAvailable returned failure."), hr,
                  WIDE_TEXT("Task panes could not be created. Open %LOCALAPPDATA%\\" KESTRANE_COMPANY_NAME
                            "\\Logs\\<APP>\\com-addin.log for the managed exception details."));
    else
        TraceStep(spec_, TraceStage::CtpFactoryAvailable, TraceStatus::Success,
                  WIDE("Managed CTPFactoryAvailable completed."), hr, WIDE(""));
    return hr;
}

}  // namespace kestrane
