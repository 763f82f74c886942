#include "shim/shim_addin.h"

#include "diagnostics/trace_step.h"

namespace kestrane {

ShimAddin::ShimAddin(const AddinSpec& spec) noexcept : spec_(spec) {
    TraceStep(spec_, TraceStage::ShimCtor, TraceStatus::Info, WIDE("Native shim object constructed."), S_OK, WIDE(""));
}

}  // namespace kestrane
