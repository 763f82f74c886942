/*
 * Translates statuses and stages into their stored words, and stored stage names back into stages.
 * One table serves both directions: StageName indexes it by enumerator value and FindStage
 * searches it, so its order must follow TraceStage exactly.
 */
#include "diagnostics/trace_vocabulary.h"

namespace kestrane {

namespace {

// Indexed by TraceStage.
constexpr const WChar* kStageNames[kTraceStageCount] = {
    WIDE("dll_get_class_object"),
    WIDE("class_factory_create_instance"),
    WIDE("shim_ctor"),
    WIDE("managed_load_start"),
    WIDE("managed_load_paths"),
    WIDE("managed_load_missing_assembly"),
    WIDE("managed_load_assembly"),
    WIDE("managed_load_type"),
    WIDE("managed_load_instance"),
    WIDE("managed_load_unknown"),
    WIDE("managed_qi_idtextensibility2"),
    WIDE("managed_qi_ribbon"),
    WIDE("managed_qi_idispatch"),
    WIDE("managed_load_complete"),
    WIDE("managed_load_exception"),
    WIDE("on_connection"),
    WIDE("on_disconnection"),
    WIDE("on_startup_complete"),
    WIDE("on_begin_shutdown"),
    WIDE("get_custom_ui"),
    WIDE("ctp_factory_available"),
    WIDE("task_pane_control_create"),
    WIDE("idispatch_gettypeinfocount"),
    WIDE("idispatch_gettypeinfo"),
    WIDE("idispatch_getids"),
    WIDE("idispatch_invoke"),
};

}  // namespace

const WChar* StatusText(TraceStatus status) noexcept {
    switch (status) {
    case TraceStatus::Info: return WIDE("INFO");
    case TraceStatus::Success: return WIDE("SUCCESS");
    case TraceStatus::Error: return WIDE("ERROR");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return WIDE("");
}

// There is no range check, so the stage must be a declared enumerator; ManagedLoadStart has value
// 3 and picks the fourth entry.
const WChar* StageName(TraceStage stage) noexcept { return kStageNames[static_cast<int>(stage)]; }

std::optional<TraceStage> FindStage(WStringView name) noexcept {
    // The whole name must match; a prefix such as "managed_load" finds nothing.
    for (int i = 0; i < kTraceStageCount; ++i)
        if (name == kStageNames[i]) return static_cast<TraceStage>(i);
    return std::nullopt;
}

}  // namespace kestrane
