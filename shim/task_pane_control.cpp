#include "shim/task_pane_control.h"

#include <new>

#include "diagnostics/trace_step.h"
#include "platform/com_ptr.h"
#include "platform/file_system.h"
#include "platform/managed_object_handle.h"
#include "platform/managed_runtime.h"
#include "platform/module.h"

namespace kestrane {

namespace {

const WChar* const kNextMissingAssembly = WIDE(
    "The task pane control's assembly is missing beside the native shim. Verify the installer payload for this "
    "host folder.");
const WChar* const kNextTypeMissing = WIDE(
    "The task pane control type was not found or could not be created. Verify the control's type name in the "
    "product definition, that the class is public and COM-visible, and its constructor.");
const WChar* const kNextRuntime = WIDE(
    "The managed runtime could not create the task pane control. Check the managed com-addin.log file and the "
    "control's dependencies.");
const WChar* const kNextInterface = WIDE(
    "The task pane control's COM wrapper does not answer the interface Office asked for. Make the control "
    "class COM-visible with a class interface or the ActiveX interfaces Office requires.");

// COR_E_TYPELOAD: the runtime found no such type in the assembly.
constexpr HRESULT kTypeLoadFailed = static_cast<HRESULT>(0x80131522);

// The control's type text for every step of its creation.
WString ControlText(const TaskPaneControlSpec& control) {
    WString text = control.progId;
    text += WIDE(" (");
    text += control.managedTypeName;
    text += WIDE(")");
    return text;
}

HRESULT TraceFailure(const AddinSpec& host, WStringView detail, HRESULT hr, const WChar* nextStep) noexcept {
    TraceStep(host, TraceStage::TaskPaneControlCreate, TraceStatus::Error, detail, hr, nextStep);
    return hr;
}

// Runs the activation helper for the control's type and takes what it gave:
// the handle is given back at once, since the wrapper's reference keeps the
// object alive from here on.
HRESULT CreateThroughRuntime(const AddinSpec& host, const WString& moduleDirectory, const WString& assemblyPath,
                             const WString& controlText, REFIID riid, void** object) {
    const TaskPaneControlSpec& control = *host.taskPaneControl;
    const ActivationRequest request{moduleDirectory.c_str(), assemblyPath.c_str(), control.managedTypeName};
    ActivationOutcome outcome;
    TheManagedRuntime().Activate(request, outcome);
    ManagedObjectHandle handle;
    handle.SetTarget(outcome.objectHandle);
    ComPtr<IUnknown> unknown;
    unknown.attach(outcome.unknown);

    switch (outcome.step) {
    case ActivationStep::Created: break;
    case ActivationStep::MissingAssembly:
        return TraceFailure(host, assemblyPath, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
    case ActivationStep::AssemblyNull: return TraceFailure(host, assemblyPath, E_FAIL, kNextRuntime);
    case ActivationStep::TypeNull: return TraceFailure(host, controlText, TYPE_E_CANTLOADLIBRARY, kNextTypeMissing);
    case ActivationStep::InstanceNull: return TraceFailure(host, controlText, E_FAIL, kNextTypeMissing);
    case ActivationStep::Exception:
    default:
        // A failed creation must never read as success to Office. The
        // helper's type lookup raises rather than giving null, so a missing
        // type arrives here, as the runtime's type-load code.
        if (outcome.hresult == kTypeLoadFailed)
            return TraceFailure(host, outcome.errorText, outcome.hresult, kNextTypeMissing);
        return TraceFailure(host, outcome.errorText, outcome.hresult < 0 ? outcome.hresult : E_FAIL, kNextRuntime);
    }
    if (!unknown) return TraceFailure(host, controlText, E_NOINTERFACE, kNextInterface);
    HRESULT hr = unknown->QueryInterface(riid, object);
    if (hr < 0) {
        // A refusal hands over no reference, whatever it left in the slot.
        *object = nullptr;
        return TraceFailure(host, controlText, hr, kNextInterface);
    }
    TraceStep(host, TraceStage::TaskPaneControlCreate, TraceStatus::Success, controlText, hr, WIDE(""));
    return hr;
}

}  // namespace

HRESULT CreateTaskPaneControl(const AddinSpec& host, REFIID riid, void** object) noexcept {
    *object = nullptr;
    if (!HasTaskPanes(host)) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        const WString controlText = ControlText(*host.taskPaneControl);
        TraceStep(host, TraceStage::TaskPaneControlCreate, TraceStatus::Info, controlText, S_OK, WIDE(""));
        const WString moduleDirectory = GetModuleDirectory();
        const WString assemblyPath = AssemblyPathIn(moduleDirectory, host);
        // Tested natively, as for the add-in, so a missing payload reads the same without a runtime.
        if (!FileExists(assemblyPath))
            return TraceFailure(host, assemblyPath, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
        return CreateThroughRuntime(host, moduleDirectory, assemblyPath, controlText, riid, object);
    } catch (const std::bad_alloc&) {
        return TraceFailure(host, WStringView(), E_OUTOFMEMORY, kNextRuntime);
    }
}

}  // namespace kestrane
