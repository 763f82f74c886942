#include "server/control_factory.h"

#include "server/module_lifetime.h"
#include "shim/task_pane_control.h"

namespace kestrane {

HRESULT STDMETHODCALLTYPE TaskPaneControlFactory::CreateInstance(IUnknown* outerUnknown, REFIID riid,
                                                                 void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    // The control's identity is its managed wrapper's; it cannot take an outer one.
    if (outerUnknown != nullptr) return CLASS_E_NOAGGREGATION;
    return CreateTaskPaneControl(host_, riid, ppvObject);
}

HRESULT STDMETHODCALLTYPE TaskPaneControlFactory::LockServer(BOOL lock) { return LockModule(lock); }

}  // namespace kestrane
