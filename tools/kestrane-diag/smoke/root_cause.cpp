/*
 * Picks the one failure that explains a smoke run and words it as a stage, a code, a sentence and
 * a next step. FindRootCause looks for the first failed step, lets a failed task pane that was
 * asked for no later than that step go first, and hands the rest to the builder for that kind of
 * step. Pane creation and general call failures prefer the DLL's traced account to the bare code,
 * while load, export, XML and unknown-name failures do not consult the trace. The result and the
 * context are only read.
 */
#include "tools/kestrane-diag/smoke/root_cause.h"

#include "tools/kestrane-diag/cli/product_names.h"

namespace kestrane::diag {
namespace {

constexpr char kShowUiErrors[] =
    "Office itself says nothing unless File > Options > Advanced > General > \"Show add-in user interface "
    "errors\" is on";

std::string BitsName(int bits) { return bits == 64 ? "64-bit" : bits == 32 ? "32-bit" : "unknown-bitness"; }

RootCause LoadFailure(const SmokeStep& step, const SmokeResult& result, const SmokeContext& context) {
    RootCause cause{step.call, std::nullopt, step.note, ""};
    // HRESULT_FROM_WIN32(0) is S_OK, so without a loader error the code stays empty instead of
    // reading as a success.
    if (result.loadError != 0) cause.hr = HRESULT_FROM_WIN32(result.loadError);
    // Bitness is blamed only when the header's is known and differs from the tool's: 32 against 64
    // ends here, while 0 against 64 goes on to the general advice below, since the same error also
    // comes from a damaged file.
    if (result.loadError == ERROR_BAD_EXE_FORMAT && context.moduleBits != 0 && context.moduleBits != context.toolBits) {
        cause.text = context.moduleFile + " is a " + BitsName(context.moduleBits) + " DLL (" + context.moduleMachine +
                     ") and this " KESTRANE_TOOL_NAME " is " + BitsName(context.toolBits) +
                     ": a process loads only DLLs of its own bitness";
        cause.nextStep = "run the " + context.moduleMachine + " " KESTRANE_TOOL_NAME ".exe, the one beside the " +
                         context.moduleMachine + " " KESTRANE_WINDOWS_MODULE_FILE " (win-" + context.moduleMachine +
                         ")";
        return cause;
    }
    cause.nextStep = "check that the file is a whole " KESTRANE_WINDOWS_MODULE_FILE
                     " of this platform and bitness, and that the system DLLs it imports are there";
    return cause;
}

RootCause CallbackFailure(const SmokeStep& step, const RibbonCallback& callback) {
    RootCause cause{step.call, callback.lookup, "", ""};
    // A name from the command line alone has an empty `namedBy`, so this case has to return before
    // front() is called below.
    if (!callback.fromXml) {
        cause.text = "the Connect class does not know the callback " + callback.name + " given with --callback";
        cause.nextStep = "check the name; the callbacks the ribbon XML names are looked up by themselves";
        return cause;
    }
    cause.text = "the ribbon XML names the callback " + callback.name + " (" + callback.namedBy.front() +
                 "), which the Connect class lacks: Office would ignore it";
    cause.nextStep = "add a public method " + callback.name +
                     " to the Connect class, or correct the name in the XML; " + kShowUiErrors;
    return cause;
}

// GetCustomUI itself succeeded: its code says nothing of the XML.
RootCause XmlFailure(const SmokeStep& step, const XmlParseError& error, const SmokeContext& context) {
    return {step.call, std::nullopt,
            "the ribbon XML is not well-formed at line " + std::to_string(error.line) + ", column " +
                std::to_string(error.column) + ": " + error.reason + "; Office shows none of it",
            "fix the XML the Connect class's GetCustomUI returns (`" KESTRANE_TOOL_NAME " smoke " + context.hostTag +
                " --show-xml` prints it); " + kShowUiErrors};
}

std::string TraceCommand(const SmokeContext& context) {
    return "`" KESTRANE_TOOL_NAME " trace " + context.hostTag + "`";
}

std::string EnableAndRunAgain(const SmokeContext& context) {
    return "turn diagnostics on (`" KESTRANE_TOOL_NAME " enable " + context.hostTag +
           "`) and run smoke again: the DLL's trace then names where it stopped";
}

// The DLL's own account of the failure, where it traced one; `nextStep` is
// what it suggested, when the trace's own is gone.
RootCause TracedCause(const TracedFailure& traced, const std::string& when, const SmokeContext& context,
                      const std::string& nextStep = "") {
    RootCause cause{traced.stage, traced.hr, "the DLL traced it when " + when,
                    traced.nextStep.empty() ? nextStep : traced.nextStep};
    if (!traced.detail.empty()) cause.text += "; detail: " + traced.detail;
    // The trace's own next step comes first, then the one the caller passed, and then this general
    // advice, so the cause does not end up without a next step.
    if (cause.nextStep.empty())
        cause.nextStep = TraceCommand(context) +
                         " shows every step; the README's Troubleshooting table gives the remedy for " + traced.stage;
    return cause;
}

// What to do when the control's class is not where Office looks for it.
std::string RegisterNextStep(const TaskPaneReport& pane, const SmokeContext& context) {
    const std::string registerHost = "`" KESTRANE_TOOL_NAME " register " + context.hostTag + "`";
    // The advice depends on whose id was asked for. If it is the host's own control, compared
    // without regard to ASCII case, registering the host is enough. If the host has a different
    // control, the add-in should ask for that one; if the definition names none, one has to be
    // added. The last two cases also offer registering the id as it stands.
    if (!context.paneControlProgId.empty() && EqualsIgnoringAsciiCase(pane.axId, context.paneControlProgId))
        return registerHost + " registers it with the add-in, for the DLL beside that " KESTRANE_TOOL_NAME;
    if (!context.paneControlProgId.empty())
        return "have the add-in pass " + context.hostTag + "'s own control, " + context.paneControlProgId +
               ", to CreateCTP, or register " + pane.axId + " with the DLL that serves it";
    return "name the pane's control in the product definition (taskPaneControl of " + context.hostTag +
           ") and pass its ProgId to CreateCTP, or register " + pane.axId + " with the DLL that serves it";
}

RootCause PaneFailure(const TaskPaneReport& pane, const SmokeContext& context) {
    const PaneControl& control = pane.control;
    const std::string asked =
        "the add-in asked for a task pane of " + (pane.axId.empty() ? std::string("an empty id") : pane.axId);
    // The registration advice filled in here stands for the three registration cases in the
    // switch. When the DLL itself failed to make the control, registration is not the trouble, and
    // the code after the switch gives other advice.
    RootCause cause{"ICTPFactory::CreateCTP", control.hr, "", RegisterNextStep(pane, context)};
    switch (control.origin) {
    case ControlOrigin::NotRegistered:
        cause.text = asked + ", and no class is registered under that id: Office cannot create the pane's control";
        return cause;
    case ControlOrigin::NoServer:
        cause.text = asked + ", whose class " + control.clsid +
                     " names no InprocServer32: Office cannot load the pane's control";
        return cause;
    case ControlOrigin::OtherModule:
        cause.text = asked + ", whose class " + control.clsid + " is registered to " + control.registeredModule +
                     ", not to " + context.moduleFile + ": Office would create the pane's control from that DLL";
        return cause;
    case ControlOrigin::ThisModule:
    case ControlOrigin::NotCreated: break;
    }
    const std::string when = "it created the control of the task pane " + pane.axId;
    // `dllNextStep` was read at the moment the creation failed, so it can stand in when the traced
    // failure carries no next step.
    if (context.traced) return TracedCause(*context.traced, when, context, control.dllNextStep);
    cause.text = control.failedCall + " of this DLL failed for the control of the task pane " + pane.axId;
    cause.nextStep =
        context.tracing ? TraceCommand(context) + " shows what the DLL recorded" : EnableAndRunAgain(context);
    return cause;
}

// Takes the failures that no narrower case claimed. With a trace, the traced stage and code
// replace those of the call, whose name survives only in the "when" part of the text; without one,
// the call's own code and note are used.
RootCause CallFailure(const SmokeStep& step, const SmokeContext& context) {
    const std::string trace = TraceCommand(context);
    if (context.traced) return TracedCause(*context.traced, step.call + " failed", context);
    RootCause cause{step.call, step.hr, step.call + " failed", ""};
    if (!step.note.empty()) cause.text += ": " + step.note;
    cause.nextStep = context.tracing ? trace + " shows what the DLL recorded" : EnableAndRunAgain(context);
    return cause;
}

}  // namespace

std::optional<RootCause> FindRootCause(const SmokeResult& result, const SmokeContext& context) {
    const SmokeStep* first = nullptr;
    // One past the last step until a failure is found. With 9 steps and none failed it stays 9, so
    // a failed pane whose `callsBefore` is 5 is still reported. With a failed step at index 4, a
    // pane whose `callsBefore` is 4 is the cause, and one with 5 is not.
    size_t firstAt = result.steps.size();
    size_t callbackIndex = 0;  // the GetIDsOfNames steps are the callbacks' lookups, in their order
    for (const auto& step : result.steps) {
        if (step.failed) {
            first = &step;
            firstAt = static_cast<size_t>(&step - result.steps.data());
            break;
        }
        // The loop breaks before this line on a failed step, so the count is the index of the
        // failed lookup's callback: after two good lookups a failing third leaves 2. A skipped
        // step has no callback behind it and must not shift the count.
        if (step.call == "IDispatch::GetIDsOfNames" && !step.skipped) ++callbackIndex;
    }
    // A pane is asked for inside a call, which ends, and is recorded, after it.
    for (const auto& pane : result.taskPanes.panes)
        if (pane.Failed() && pane.callsBefore <= firstAt) return PaneFailure(pane, context);
    if (first == nullptr) return std::nullopt;
    if (first->call == "load module") return LoadFailure(*first, result, context);
    if (first->call == "find exports")
        return RootCause{first->call, std::nullopt, first->note + ": it is no COM server",
                         "name the " KESTRANE_WINDOWS_MODULE_FILE " with --dll PATH"};
    // This step fails in two ways. With `xmlError` set, text came back but could not be parsed;
    // otherwise the call itself failed and falls through to the general case.
    if (first->call == "IRibbonExtensibility::GetCustomUI" && result.xmlError)
        return XmlFailure(*first, *result.xmlError, context);
    // Only DISP_E_UNKNOWNNAME means that the name is missing. A lookup that failed with another
    // code goes on to CallFailure, since changing the name would not help there.
    if (first->call == "IDispatch::GetIDsOfNames" && callbackIndex < result.callbacks.size() &&
        result.callbacks[callbackIndex].lookup == DISP_E_UNKNOWNNAME)
        return CallbackFailure(*first, result.callbacks[callbackIndex]);
    return CallFailure(*first, context);
}

}  // namespace kestrane::diag
