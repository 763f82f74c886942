#include "server/class_factory.h"

#include <cstring>
#include <new>

#include "diagnostics/trace_step.h"
#include "server/module.h"
#include "shim/shim_addin.h"

namespace {
bool SameIid(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }
}  // namespace

HRESULT STDMETHODCALLTYPE ShimClassFactory::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (!SameIid(riid, IID_IUnknown) && !SameIid(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppvObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ShimClassFactory::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG STDMETHODCALLTYPE ShimClassFactory::Release() {
    int32_t remaining = --refCount_;
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE ShimClassFactory::CreateInstance(IUnknown* outerUnknown, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (outerUnknown != nullptr) return CLASS_E_NOAGGREGATION;

    TraceStep(spec_, WIDE("class_factory_create_instance"), WIDE("INFO"), WIDE("Creating native shim COM instance."),
              S_OK, WIDE(""));
    ShimAddin* addin = new (std::nothrow) ShimAddin(spec_);
    if (addin == nullptr) {
        TraceStep(spec_, WIDE("class_factory_create_instance"), WIDE("ERROR"), WIDE("Native allocation failed."),
                  E_OUTOFMEMORY, WIDE("System memory allocation failed while creating the shim object."));
        return E_OUTOFMEMORY;
    }
    HRESULT hr = addin->QueryInterface(riid, ppvObject);
    // After a refused request this destroys the object.
    addin->Release();
    if (hr < 0)
        TraceStep(spec_, WIDE("class_factory_create_instance"), WIDE("ERROR"),
                  WIDE("Requested COM interface is not supported by the shim object."), hr,
                  WIDE("Office requested an unexpected interface from the shim."));
    return hr;
}

HRESULT STDMETHODCALLTYPE ShimClassFactory::LockServer(BOOL lock) {
    if (lock)
        ++g_lockCount;
    else
        --g_lockCount;
    return S_OK;
}
