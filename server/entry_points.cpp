// The module's two exports: COM asks here for a host's class factory, and
// whether the module may be unloaded.

#include <new>

#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/module.h"
#include "server/class_factory.h"
#include "server/control_factory.h"
#include "server/entry_points.h"
#include "server/module_lifetime.h"

// The exports keep the system's names, outside our namespace.
using namespace kestrane;

namespace {

// The factory for `spec`, traced; the caller's reference in *ppv when it
// answers `riid`.
template <typename Factory>
HRESULT HandOutFactory(const AddinSpec& spec, REFCLSID rclsid, REFIID riid, LPVOID* ppv) noexcept {
    TraceStepWithDetail(
        spec, TraceStage::DllGetClassObject, TraceStatus::Info, [&] { return GuidToString(rclsid); }, S_OK, WIDE(""));
    Factory* factory = new (std::nothrow) Factory(spec);
    if (factory == nullptr) {
        TraceStep(spec, TraceStage::DllGetClassObject, TraceStatus::Error, WIDE("Native allocation failed."),
                  E_OUTOFMEMORY, WIDE("System memory allocation failed while creating the class factory."));
        return E_OUTOFMEMORY;
    }
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // The caller keeps the query's reference; a refused query deletes the factory here.
    factory->Release();
    if (hr < 0)
        TraceStep(spec, TraceStage::DllGetClassObject, TraceStatus::Error,
                  WIDE("Requested class factory interface is not available."), hr,
                  WIDE("Office requested an unexpected class-factory interface."));
    return hr;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (const AddinSpec* spec = ResolveSpec(rclsid)) return HandOutFactory<ShimClassFactory>(*spec, rclsid, riid, ppv);
    if (const AddinSpec* host = ResolveControlHost(rclsid))
        return HandOutFactory<TaskPaneControlFactory>(*host, rclsid, riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    if (g_objectCount.load() != 0) return S_FALSE;
    if (g_lockCount.load() != 0) return S_FALSE;
    return S_OK;
}
