// Bringing up the managed Connect object on first use, one traced step at a
// time, so the trace shows where loading stopped.

#include <new>

#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/file_system.h"
#include "platform/managed_runtime.h"
#include "shim/shim_addin.h"

namespace {
constexpr const WChar* kStatusInfo = WIDE("INFO");
constexpr const WChar* kStatusError = WIDE("ERROR");

const WChar* const kNextMissingAssembly =
    WIDE("The native shim loaded, but the managed add-in DLL is missing next to it. Verify installer payload for "
         "this host folder.");
const WChar* const kNextAssemblyNull =
    WIDE("Assembly::LoadFrom returned null. Verify .NET Framework 4.8.1 and payload integrity.");
const WChar* const kNextTypeNull =
    WIDE("The expected Connect type was not found. Verify the assembly name and namespace.");
const WChar* const kNextInstanceNull =
    WIDE("Activator returned null. Inspect the managed assembly for constructor failures.");
const WChar* const kNextUnknownNull =
    WIDE("Marshal could not produce an IUnknown pointer for the managed Connect object.");
const WChar* const kNextComplete =
    WIDE("Managed Connect activated successfully. If Office still shows no UI, inspect callback traces after "
         "interacting with the ribbon.");
const WChar* const kNextException =
    WIDE("The native shim failed while loading the managed add-in. Check dependency presence and the managed "
         "com-addin.log file.");

struct InterfaceQuery {
    const IID* iid;
    const WChar* stage;
    const WChar* nextStep;
    void** slot;
};
}  // namespace

HRESULT ShimAddin::LoadManaged() noexcept {
    TraceStep(spec_, WIDE("managed_load_start"), kStatusInfo, WIDE("Beginning managed add-in activation."), S_OK,
              WIDE(""));
    try {
        const WString moduleDirectory = GetModuleDirectory();
        const WString assemblyPath = JoinPath(moduleDirectory, spec_.managedAssemblyFile);
        const WString typeName = spec_.managedTypeName;
        TraceStep(spec_, WIDE("managed_load_paths"), kStatusInfo, assemblyPath, S_OK, WIDE(""));

        // Tested natively, so a missing payload reads the same where no runtime is installed.
        if (!FileExists(assemblyPath))
            return FailActivation(WIDE("managed_load_missing_assembly"), assemblyPath,
                                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
        return ActivateThroughRuntime(moduleDirectory, assemblyPath, typeName);
    } catch (const std::bad_alloc&) {
        return FailActivation(WIDE("managed_load_exception"), WStringView(), E_OUTOFMEMORY, kNextException);
    }
}

HRESULT ShimAddin::ActivateThroughRuntime(const WString& moduleDirectory, const WString& assemblyPath,
                                          const WString& typeName) {
    const ActivationRequest request{moduleDirectory.c_str(), assemblyPath.c_str(), typeName.c_str()};
    ActivationOutcome outcome;
    TheManagedRuntime().Activate(request, outcome);
    // Owned from here whatever the step, so a failure below gives them back.
    managedObject_.SetTarget(outcome.objectHandle);
    managedUnknown_.attach(outcome.unknown);

    switch (outcome.step) {
        case ActivationStep::Created:
            break;
        case ActivationStep::MissingAssembly:
            return FailActivation(WIDE("managed_load_missing_assembly"), assemblyPath,
                                  HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
        case ActivationStep::AssemblyNull:
            return FailActivation(WIDE("managed_load_assembly"), assemblyPath, E_FAIL, kNextAssemblyNull);
        case ActivationStep::TypeNull:
            return FailActivation(WIDE("managed_load_type"), typeName, TYPE_E_CANTLOADLIBRARY, kNextTypeNull);
        case ActivationStep::InstanceNull:
            return FailActivation(WIDE("managed_load_instance"), typeName, E_FAIL, kNextInstanceNull);
        case ActivationStep::Exception:
        default: {
            // A failed activation must never read as success to the caller.
            HRESULT hr = outcome.hresult < 0 ? outcome.hresult : E_FAIL;
            return FailActivation(WIDE("managed_load_exception"), outcome.errorText, hr, kNextException);
        }
    }

    if (!managedObject_.HasTarget())
        return FailActivation(WIDE("managed_load_instance"), typeName, E_FAIL, kNextInstanceNull);
    if (!managedUnknown_)
        return FailActivation(WIDE("managed_load_unknown"), typeName, E_NOINTERFACE, kNextUnknownNull);
    return QueryManagedInterfaces(typeName);
}

HRESULT ShimAddin::QueryManagedInterfaces(const WString& typeName) noexcept {
    // In this order; each result lands in the field itself.
    const InterfaceQuery queries[] = {
        {&IID_IDTExtensibility2, WIDE("managed_qi_idtextensibility2"),
         WIDE("The managed Connect object does not expose IDTExtensibility2 through its COM callable wrapper."),
         managedExtensibility_.put_void()},
        {&IID_IRibbonExtensibility, WIDE("managed_qi_ribbon"),
         WIDE("The managed Connect object does not expose IRibbonExtensibility through its COM callable wrapper."),
         managedRibbon_.put_void()},
        {&IID_IDispatch, WIDE("managed_qi_idispatch"),
         WIDE("The managed Connect object does not expose IDispatch for ribbon callbacks."),
         managedDispatch_.put_void()},
    };
    for (const InterfaceQuery& query : queries) {
        HRESULT hr = managedUnknown_->QueryInterface(*query.iid, query.slot);
        if (hr < 0) return FailActivation(query.stage, typeName, hr, query.nextStep);
    }
    TraceStep(spec_, WIDE("managed_load_complete"), WIDE("SUCCESS"), typeName, S_OK, kNextComplete);
    return S_OK;
}

HRESULT ShimAddin::FailActivation(const WChar* stage, WStringView detail, HRESULT hr,
                                  const WChar* nextStep) noexcept {
    TraceStep(spec_, stage, kStatusError, detail, hr, nextStep);
    ReleaseManagedInterfaces();
    return hr;
}
