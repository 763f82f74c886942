/*
 * Reads a control's connection note by two routes that tests can compare: vtable calls on the
 * probe interface, and a by-name call through IDispatch. The first records failures with gtest
 * itself; the second hands the HRESULT back, so a caller may expect a refusal.
 */
#include "tests/e2e/pane_control_probe.h"

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/unique_bstr.h"
#include "tests/e2e/invoke_outcome.h"

namespace kestrane {

std::optional<PaneControlReading> ReadPaneControl(IUnknown* control) {
    ComPtr<IPaneControlProbe> probe;
    EXPECT_EQ(S_OK, control->QueryInterface(IID_IPaneControlProbe, probe.put_void()));
    // EXPECT_EQ records a failure but carries on, so the null probe must be stopped here.
    if (!probe) return std::nullopt;
    PaneControlReading reading;
    UniqueBstr note, location;
    // All three calls run before any result is judged, so one run reports each that failed.
    const HRESULT noteResult = probe->ConnectionNote(note.put());
    const HRESULT domainResult = probe->DomainId(&reading.domainId);
    const HRESULT locationResult = probe->AssemblyLocation(location.put());
    EXPECT_EQ(S_OK, noteResult);
    EXPECT_EQ(S_OK, domainResult);
    EXPECT_EQ(S_OK, locationResult);
    if (noteResult != S_OK || domainResult != S_OK || locationResult != S_OK) return std::nullopt;
    // A null note reads "(null)", distinct from an empty one.
    reading.connectionNote = Text(note.get());
    reading.assemblyLocation = std::filesystem::path(WString(location.get(), SysStringLen(location.get())));
    return reading;
}

DispatchedNote NoteThroughDispatch(IUnknown* control) {
    DispatchedNote outcome;
    ComPtr<IDispatch> dispatch;
    outcome.hr = control->QueryInterface(IID_IDispatch, dispatch.put_void());
    if (outcome.hr < 0) return outcome;
    WString method = WIDE("ConnectionNote");
    LPOLESTR names[] = {method.data()};
    DISPID id = -1;
    outcome.hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (outcome.hr < 0) return outcome;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    InvokeOutcome invoked;
    outcome.hr =
        dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &invoked.result, &invoked.exception, &invoked.argErr);
    // With E_NOTIMPL (0x80004001, negative) the note stays empty.
    if (outcome.hr >= 0) outcome.note = invoked.result.vt == VT_BSTR ? Text(invoked.result.bstrVal) : "(not a text)";
    return outcome;
}

}  // namespace kestrane
