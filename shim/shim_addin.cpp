/*
 * Constructs the shim without loading the managed add-in, and narrows its interfaces by host.
 */
#include "shim/shim_addin.h"

#include "diagnostics/trace_step.h"

namespace kestrane {

ShimAddin::ShimAddin(const AddinSpec& spec) noexcept : spec_(spec) {
    TraceStep(spec_, TraceStage::ShimCtor, TraceStatus::Info, WIDE("Native shim object constructed."), S_OK, WIDE(""));
}

HRESULT STDMETHODCALLTYPE ShimAddin::QueryInterface(REFIID riid, void** object) noexcept {
    // The base class lists the consumer interface for every host, so it must be refused before
    // delegating.
    if (!HasTaskPanes(spec_) && object != nullptr && IsEqualIID(riid, IID_ICustomTaskPaneConsumer)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, object);
}

}  // namespace kestrane
