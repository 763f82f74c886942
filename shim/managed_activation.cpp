// Bringing up the managed Connect object on first use, one traced step at a
// time, so the trace shows where loading stopped.

#include <new>

#include "diagnostics/trace_step.h"
#include "platform/file_system.h"
#include "platform/managed_runtime.h"
#include "platform/module.h"
#include "shim/shim_addin.h"

namespace kestrane {

namespace {

// Shared by the native file test and by the runtime's own missing-assembly outcome, so both read
// the same.
const WChar* const kNextMissingAssembly = WIDE(
    "The native shim loaded, but the managed add-in DLL is missing next to it. Verify installer payload for "
    "this host folder.");
const WChar* const kNextAssemblyNull =
    WIDE("Assembly::LoadFrom returned null. Verify .NET Framework 4.8.1 and payload integrity.");
const WChar* const kNextTypeNull =
    WIDE("The expected Connect type was not found. Verify the assembly name and namespace.");
const WChar* const kNextInstanceNull =
    WIDE("Activator returned null. Inspect the managed assembly for constructor failures.");
const WChar* const kNextUnknownNull =
    WIDE("Marshal could not produce an IUnknown pointer for the managed Connect object.");
const WChar* const kNextComplete = WIDE(
    "Managed Connect activated successfully. If Office still shows no UI, inspect callback traces after "
    "interacting with the ribbon.");
// Used for an exception reported by the runtime and for running out of memory in the shim itself.
const WChar* const kNextException = WIDE(
    "The native shim failed while loading the managed add-in. Check dependency presence and the managed "
    "com-addin.log file.");

// Ties one query to the stage and advice traced when it fails, so a single loop can run them all
// and still report each one separately.
struct InterfaceQuery {
    // A member pointer, because the query has to run on the shim's own ManagedConnect, which the
    // constant table cannot know.
    HRESULT (ManagedConnect::*query)() noexcept;
    TraceStage stage;
    const WChar* nextStep;
};

// In this order; each result lands in the held field itself.
constexpr InterfaceQuery kInterfaceQueries[] = {
    {&ManagedConnect::QueryExtensibility, TraceStage::ManagedQiExtensibility,
     WIDE("The managed Connect object does not expose IDTExtensibility2 through its COM callable wrapper.")},
    {&ManagedConnect::QueryRibbon, TraceStage::ManagedQiRibbon,
     WIDE("The managed Connect object does not expose IRibbonExtensibility through its COM callable wrapper.")},
    {&ManagedConnect::QueryDispatch, TraceStage::ManagedQiDispatch,
     WIDE("The managed Connect object does not expose IDispatch for ribbon callbacks.")},
};
}  // namespace

// Reached only while at least one forwarding interface is missing. It must not throw, since its
// COM callers expect a code: running out of memory while building the strings is caught and turned
// into one.
HRESULT ShimAddin::LoadManaged() noexcept {
    TraceStep(spec_, TraceStage::ManagedLoadStart, TraceStatus::Info, WIDE("Beginning managed add-in activation."),
              S_OK, WIDE(""));
    try {
        const WString moduleDirectory = GetModuleDirectory();
        const WString assemblyPath = AssemblyPathIn(moduleDirectory, spec_);
        const WString typeName = spec_.managedTypeName;
        TraceStep(spec_, TraceStage::ManagedLoadPaths, TraceStatus::Info, assemblyPath, S_OK, WIDE(""));

        // Tested natively, so a missing payload reads the same where no runtime is installed.
        if (!FileExists(assemblyPath))
            return TraceFailureAndRelease(TraceStage::ManagedLoadMissingAssembly, assemblyPath,
                                          HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
        // This call is not noexcept, so it stays inside the try: an allocation failure in it also
        // ends in the catch below, which gives back whatever was adopted.
        return ActivateThroughRuntime(moduleDirectory, assemblyPath, typeName);
    } catch (const std::bad_alloc&) {
        // The detail is an empty view, so reporting the lack of memory builds no further string
        // here.
        return TraceFailureAndRelease(TraceStage::ManagedLoadException, WStringView(), E_OUTOFMEMORY, kNextException);
    }
}

HRESULT ShimAddin::ActivateThroughRuntime(const WString& moduleDirectory, const WString& assemblyPath,
                                          const WString& typeName) {
    // The request only borrows these character pointers. The strings belong to LoadManaged and
    // outlive the call.
    const ActivationRequest request{moduleDirectory.c_str(), assemblyPath.c_str(), typeName.c_str()};
    ActivationOutcome outcome;
    TheManagedRuntime().Activate(request, outcome);
    // Owned from here whatever the step, so a failure below gives them back.
    managed_.Adopt(outcome.objectHandle, outcome.unknown);

    // Only Created leaves the switch; every other step traces its failure, releases and returns.
    switch (outcome.step) {
    case ActivationStep::Created: break;
    case ActivationStep::MissingAssembly:
        // Same stage, code and advice as the native test, so a file that disappears after that
        // test gives the same record.
        return TraceFailureAndRelease(TraceStage::ManagedLoadMissingAssembly, assemblyPath,
                                      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), kNextMissingAssembly);
    case ActivationStep::AssemblyNull:
        return TraceFailureAndRelease(TraceStage::ManagedLoadAssembly, assemblyPath, E_FAIL, kNextAssemblyNull);
    case ActivationStep::TypeNull:
        // From here on the type name is the useful detail, as the assembly itself was loaded.
        return TraceFailureAndRelease(TraceStage::ManagedLoadType, typeName, TYPE_E_CANTLOADLIBRARY, kNextTypeNull);
    case ActivationStep::InstanceNull:
        return TraceFailureAndRelease(TraceStage::ManagedLoadInstance, typeName, E_FAIL, kNextInstanceNull);
    case ActivationStep::Exception:
    default: {
        // A failed activation must never read as success to the caller.
        HRESULT hr = outcome.hresult < 0 ? outcome.hresult : E_FAIL;
        // A negative code passes through unchanged, while 0 or 1 would become E_FAIL.
        return TraceFailureAndRelease(TraceStage::ManagedLoadException, outcome.errorText, hr, kNextException);
    }
    }

    // Created alone is not relied on: the handle and the IUnknown are each checked. The second
    // check matters most, because the queries that follow call through that pointer without
    // testing it.
    if (!managed_.HoldsObject())
        return TraceFailureAndRelease(TraceStage::ManagedLoadInstance, typeName, E_FAIL, kNextInstanceNull);
    if (!managed_.HoldsUnknown())
        return TraceFailureAndRelease(TraceStage::ManagedLoadUnknown, typeName, E_NOINTERFACE, kNextUnknownNull);
    return QueryManagedInterfaces(typeName);
}

// Requires a held IUnknown. The three forwarding interfaces are mandatory and the task pane
// consumer is optional, so only the first group can end the activation.
HRESULT ShimAddin::QueryManagedInterfaces(const WString& typeName) noexcept {
    for (const InterfaceQuery& query : kInterfaceQueries) {
        HRESULT hr = (managed_.*query.query)();
        // If the third query fails, the two interfaces already held are released too. Ready() then
        // stays false and the next forwarded call starts a fresh activation instead of using a
        // half-filled object.
        if (hr < 0) return TraceFailureAndRelease(query.stage, typeName, hr, query.nextStep);
    }
    // A host without task panes never forwards the factory, so it does not ask.
    if (HasTaskPanes(spec_)) managed_.QueryTaskPaneConsumer();
    TraceStep(spec_, TraceStage::ManagedLoadComplete, TraceStatus::Success, typeName, S_OK, kNextComplete);
    return S_OK;
}

// Callers must pass a negative code. It is returned as given, and EnsureManagedLoaded hands it on,
// so a success code would tell the forwarding methods to use pointers that have just been emptied.
HRESULT ShimAddin::TraceFailureAndRelease(TraceStage stage, WStringView detail, HRESULT hr,
                                          const WChar* nextStep) noexcept {
    // Traced before the release, so the record does not depend on the release calls returning.
    TraceStep(spec_, stage, TraceStatus::Error, detail, hr, nextStep);
    ReleaseManagedInterfaces();
    return hr;
}

}  // namespace kestrane
