/*
 * Turns the latest traced loading step and a list of outside causes into one verdict, a state word
 * plus a sentence. JudgeLatestStep looks at the trace alone: it maps stage and status to a state
 * and takes the wording for an ERROR from a table. CombineVerdict then weighs that verdict against
 * the causes, so it has to run second, and it recognises a failure by the state word "failed" that
 * the first function sets. Both work only on their arguments and keep no state.
 */
#include "tools/kestrane-diag/status/verdict.h"

#include <algorithm>
#include <optional>

#include "diagnostics/trace_vocabulary.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/result_names.h"

namespace kestrane::diag {
namespace {

struct StageMeaning {
    TraceStage stage;
    const char* failure;  // what an ERROR at this stage means
};

// Searched from the top by JudgeLatestStep. A stage without a row still gives a "failed" verdict,
// just without the explanation, so a new stage works before it gets a text here.
constexpr StageMeaning kFailures[] = {
    {TraceStage::DllGetClassObject, "Office could not get the class factory"},
    {TraceStage::ClassFactoryCreateInstance, "the add-in object could not be created"},
    {TraceStage::ManagedLoadMissingAssembly, "the managed add-in assembly is missing beside the DLL"},
    {TraceStage::ManagedLoadAssembly, "the managed add-in assembly did not load"},
    {TraceStage::ManagedLoadType, "the Connect type was not found in the managed assembly"},
    {TraceStage::ManagedLoadInstance, "the Connect object could not be created"},
    {TraceStage::ManagedLoadUnknown, "the Connect object gave no COM IUnknown"},
    {TraceStage::ManagedQiExtensibility, "the Connect object does not implement IDTExtensibility2"},
    {TraceStage::ManagedQiRibbon, "the Connect object does not implement IRibbonExtensibility"},
    {TraceStage::ManagedQiDispatch, "the Connect object does not implement IDispatch"},
    {TraceStage::ManagedLoadException, "the managed runtime raised an error during activation"},
    {TraceStage::OnConnection, "the add-in's OnConnection returned a failure"},
    {TraceStage::OnDisconnection, "the add-in's OnDisconnection returned a failure"},
    {TraceStage::OnStartupComplete, "the add-in's OnStartupComplete returned a failure"},
    {TraceStage::OnBeginShutdown, "the add-in's OnBeginShutdown returned a failure"},
    {TraceStage::GetCustomUi, "the ribbon XML could not be provided"},
    {TraceStage::CtpFactoryAvailable,
     "the add-in's CTPFactoryAvailable returned a failure: its task panes are missing"},
    {TraceStage::TaskPaneControlCreate, "the task pane control could not be created: the pane stays empty"},
    {TraceStage::DispatchGetTypeInfoCount, "a ribbon callback lookup failed"},
    {TraceStage::DispatchGetTypeInfo, "a ribbon callback lookup failed"},
    {TraceStage::DispatchGetIds, "a ribbon callback name was not found"},
    {TraceStage::DispatchInvoke, "a ribbon callback failed"},
};

// An empty optional equals none of the candidates, so the answer is false when FindStage gives no
// stage.
bool IsOneOf(std::optional<TraceStage> stage, std::initializer_list<TraceStage> stages) {
    for (TraceStage candidate : stages)
        if (stage == candidate) return true;
    return false;
}

bool Is(const std::string& status, TraceStatus word) { return status == ToUtf8(StatusText(word)); }

}  // namespace

Verdict JudgeLatestStep(const std::string& stage, const std::string& status, bool switchOn,
                        const std::string& hostTag) {
    if (stage.empty()) {
        if (!switchOn)
            return {"not_traced", "no step recorded; diagnostics are off: run `" KESTRANE_TOOL_NAME " enable " +
                                      hostTag + "`, start Office and look again"};
        return {"not_traced",
                "no step recorded although diagnostics are on: Office has not loaded the DLL since "
                "(check the class registration and LoadBehavior below)"};
    }
    const std::optional<TraceStage> known = FindStage(FromUtf8(stage));
    // ERROR is tested before the shutdown and loaded cases, so an OnDisconnection that failed is
    // reported as failed and not as an ordinary shutdown.
    if (Is(status, TraceStatus::Error)) {
        for (const auto& meaning : kFailures)
            if (known == meaning.stage) return {"failed", "loading stopped at " + stage + ": " + meaning.failure};
        return {"failed", "loading stopped at " + stage + " with an error"};
    }
    const std::string latest = " (latest step " + stage + " " + status + ")";
    // Has to come before the success test: an OnBeginShutdown with a success status would
    // otherwise be reported as loaded while Office is closing.
    if (IsOneOf(known, {TraceStage::OnBeginShutdown, TraceStage::OnDisconnection}))
        return {"shut_down", "the add-in ran and Office was shutting it down" + latest};
    // These steps are traced only once activation has succeeded.
    if (Is(status, TraceStatus::Success) ||
        IsOneOf(known, {TraceStage::OnConnection, TraceStage::GetCustomUi, TraceStage::CtpFactoryAvailable,
                        TraceStage::DispatchGetIds, TraceStage::DispatchInvoke}))
        return {"loaded", "the managed add-in is loaded and Office is calling it" + latest};
    // Reached by a step that is neither an error nor a success and whose stage does not itself
    // show that activation is over.
    return {"stopped_after", "the latest step is " + stage + " (" + status +
                                 "): nothing after it was recorded, so Office has not made the next call yet, "
                                 "or the process ended during it"};
}

Verdict CombineVerdict(const Verdict& trace, const LatestStep& step, const std::vector<Cause>& hostCauses,
                       const std::vector<Cause>& machineCauses) {
    const bool failed = trace.state == "failed";
    const Cause* blocking = nullptr;
    for (const auto* causes : {&hostCauses, &machineCauses})
        for (const auto& cause : *causes) {
            // Keeps the first blocking cause, and the host's causes come first, so one of them
            // wins over a machine cause. The pointer refers into the caller's vectors and is used
            // only within this call.
            if (blocking != nullptr || cause.severity != "blocking") continue;
            // After a failure, a cause counts only when the step lists its id. With fittingCauses
            // empty no cause can qualify, and the text falls back to nextStep.
            if (failed &&
                std::find(step.fittingCauses.begin(), step.fittingCauses.end(), cause.id) == step.fittingCauses.end())
                continue;
            blocking = &cause;
        }
    if (failed) {
        std::string text = trace.text;
        if (step.code) {
            const char* name = HResultName(*step.code);
            text += " (" + HexCode(static_cast<uint32_t>(*step.code)) + (name ? std::string(" ") + name : "") + ")";
        }
        if (blocking != nullptr) {
            text += "; likely cause: " + blocking->text;
            if (!blocking->remedy.empty()) text += " Remedy: " + blocking->remedy;
        } else if (!step.nextStep.empty()) {
            text += "; next step: " + step.nextStep;
        }
        return {trace.state, text};
    }
    if (blocking == nullptr) return trace;
    // Here the cause replaces the trace verdict whole: a "loaded" trace with a blocking cause
    // whose id is "disabled_items" returns the state "disabled_items" and the cause's text, and
    // the trace's sentence is dropped.
    return {blocking->id, blocking->text + (blocking->remedy.empty() ? "" : " Remedy: " + blocking->remedy)};
}

}  // namespace kestrane::diag
