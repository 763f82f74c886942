/*
 * Creates a shim object for the factory's host and hands the caller the interface it asked for,
 * tracing the attempt and its failures. LockServer goes to the module-wide count, not to one of
 * this factory.
 */
#include "server/class_factory.h"

#include <new>

#include "diagnostics/trace_step.h"
#include "server/module_lifetime.h"
#include "shim/shim_addin.h"

namespace kestrane {

HRESULT STDMETHODCALLTYPE ShimClassFactory::CreateInstance(IUnknown* outerUnknown, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (outerUnknown != nullptr) return CLASS_E_NOAGGREGATION;

    TraceStep(spec_, TraceStage::ClassFactoryCreateInstance, TraceStatus::Info,
              WIDE("Creating native shim COM instance."), S_OK, WIDE(""));
    // The new object starts with one reference, held here until the Release below. nothrow gives
    // null on failure, so no exception crosses the COM boundary.
    ShimAddin* addin = new (std::nothrow) ShimAddin(spec_);
    if (addin == nullptr) {
        TraceStep(spec_, TraceStage::ClassFactoryCreateInstance, TraceStatus::Error, WIDE("Native allocation failed."),
                  E_OUTOFMEMORY, WIDE("System memory allocation failed while creating the shim object."));
        return E_OUTOFMEMORY;
    }
    // On success this adds the caller's own reference, which keeps the object alive past our
    // Release.
    HRESULT hr = addin->QueryInterface(riid, ppvObject);
    // After a refused request this destroys the object.
    addin->Release();
    if (hr < 0)
        TraceStep(spec_, TraceStage::ClassFactoryCreateInstance, TraceStatus::Error,
                  WIDE("Requested COM interface is not supported by the shim object."), hr,
                  WIDE("Office requested an unexpected interface from the shim."));
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimClassFactory::LockServer(BOOL lock) { return LockModule(lock); }

}  // namespace kestrane
