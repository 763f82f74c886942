/*
 * Plays the managed side for the shim's tests and records what reaches it. An activation goes
 * through FakeRuntime::Activate, which runs the script a test has set or else creates a
 * FakeConnect and hands out its IUnknown with one reference. From there Query leads to the other
 * faces, whose methods note their arguments in the shared owner and take their return code from
 * Result. The runtime keeps the objects until Reset, so a test can still read the records after
 * the last Release.
 */
#include "tests/support/fake_managed.h"

#include <cstring>

namespace kestrane {

namespace {
bool Same(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }
}  // namespace

// The faces reach the shared count and records only through `owner`, so it must be set before a
// pointer is handed out. A copied object would have faces pointing at the old one, which is why
// copying is deleted.
FakeConnect::FakeConnect(Refusals refusals) : refusals_(refusals) {
    unknown_.owner = this;
    extensibility_.owner = this;
    ribbon_.owner = this;
    dispatch_.owner = this;
    taskPaneConsumer_.owner = this;
}

HRESULT FakeConnect::Query(REFIID riid, void** out) {
    *out = nullptr;
    struct Entry {
        const IID* iid;
        IUnknown* face;
        HRESULT refusal;
    };
    // IUnknown can't be refused; the others take their code from the refusals copied at
    // construction, so changing the runtime's refusals affects later objects only.
    const Entry entries[] = {
        {&IID_IUnknown, &unknown_, S_OK},
        {&IID_IDTExtensibility2, &extensibility_, refusals_.extensibility},
        {&IID_IRibbonExtensibility, &ribbon_, refusals_.ribbon},
        {&IID_IDispatch, &dispatch_, refusals_.dispatch},
        {&IID_ICustomTaskPaneConsumer, &taskPaneConsumer_, refusals_.taskPaneConsumer},
    };
    for (const Entry& entry : entries) {
        if (!Same(riid, *entry.iid)) continue;
        // Only negative codes refuse: E_NOINTERFACE does, while S_OK or S_FALSE lets the query
        // through. `*out` is already null at this point.
        if (entry.refusal < 0) return entry.refusal;
        *out = entry.face;
        Add();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Reaching zero frees nothing, as FakeRuntime::connects owns the object.
ULONG FakeConnect::Drop(const char* name) {
    releases.emplace_back(name);
    return static_cast<ULONG>(--references);
}

// The call is noted before the result is looked up, so a method scripted to fail still appears in
// `calls`.
HRESULT FakeConnect::Result(const char* method) {
    calls.emplace_back(method);
    auto found = results.find(method);
    return found == results.end() ? S_OK : found->second;
}

HRESULT FakeConnect::ExtensibilityFace::OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch* addInInst,
                                                     SAFEARRAY** custom) {
    // The pointers are borrowed: no reference is added, so they serve for comparing and may dangle
    // once the caller lets go.
    owner->lastApplication = application;
    owner->lastAddInInst = addInInst;
    owner->lastMode = mode;
    owner->lastCustom = custom;
    return owner->Result("OnConnection");
}

HRESULT FakeConnect::ExtensibilityFace::OnDisconnection(ext_DisconnectMode mode, SAFEARRAY** custom) {
    // Shares `lastMode` with OnConnection, so the connect mode must be read before this call
    // overwrites it.
    owner->lastMode = mode;
    owner->lastCustom = custom;
    return owner->Result("OnDisconnection");
}

HRESULT FakeConnect::ExtensibilityFace::OnAddInsUpdate(SAFEARRAY** custom) {
    owner->lastCustom = custom;
    return owner->Result("OnAddInsUpdate");
}

HRESULT FakeConnect::ExtensibilityFace::OnStartupComplete(SAFEARRAY** custom) {
    owner->lastCustom = custom;
    return owner->Result("OnStartupComplete");
}

HRESULT FakeConnect::ExtensibilityFace::OnBeginShutdown(SAFEARRAY** custom) {
    owner->lastCustom = custom;
    return owner->Result("OnBeginShutdown");
}

HRESULT FakeConnect::RibbonFace::GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) {
    owner->lastRibbonId = ribbonId;
    // The text is written even when the scripted result is a failure, so a test can pair an error
    // with a filled BSTR. The caller has to free it.
    if (owner->ribbonXml != nullptr) *ribbonXml = SysAllocString(reinterpret_cast<const OLECHAR*>(owner->ribbonXml));
    return owner->Result("GetCustomUI");
}

HRESULT FakeConnect::TaskPaneConsumerFace::CTPFactoryAvailable(ICTPFactory* factory) {
    owner->lastFactory = factory;
    return owner->Result("CTPFactoryAvailable");
}

HRESULT FakeConnect::DispatchFace::GetTypeInfoCount(UINT* count) {
    owner->lastDispatchArgument = count;
    *count = 1;
    return owner->Result("GetTypeInfoCount");
}

HRESULT FakeConnect::DispatchFace::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    owner->lastDispatchArgument = info;
    return owner->Result("GetTypeInfo");
}

HRESULT FakeConnect::DispatchFace::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    owner->lastDispatchArgument = names;
    // Numbers the names from 100: two names get 100 and 101. The single name of a typical start
    // thus gives the dispid=100 seen in its trace.
    if (ids != nullptr)
        for (UINT i = 0; i < count; ++i) ids[i] = static_cast<DISPID>(100 + i);
    return owner->Result("GetIDsOfNames");
}

HRESULT FakeConnect::DispatchFace::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                          EXCEPINFO* excepInfo, UINT*) {
    owner->lastDispatchArgument = params;
    HRESULT hr = owner->Result("Invoke");
    // A description goes out only with a failing code, and the caller then owns the BSTR.
    if (hr < 0 && excepInfo != nullptr && owner->invokeDescription != nullptr)
        excepInfo->bstrDescription = SysAllocString(reinterpret_cast<const OLECHAR*>(owner->invokeDescription));
    return hr;
}

void FakeRuntime::Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept {
    // Request texts are copied before the script runs, so failed attempts are recorded too.
    assemblyPaths.emplace_back(request.assemblyPath);
    typeNames.emplace_back(request.typeName);
    if (script_) script_(outcome);
    else CreateConnect(outcome);
}

void FakeRuntime::CreateConnect(ActivationOutcome& outcome) {
    // Held by unique_ptr so that the object, and the face pointers given out, stay put when the
    // vector grows.
    connects.push_back(std::make_unique<FakeConnect>(refusals));
    FakeConnect& connect = *connects.back();
    outcome.step = ActivationStep::Created;
    outcome.hresult = S_OK;
    outcome.unknown = connect.Unknown();
    // Unknown() adds no reference, so the one the outcome carries is counted here.
    connect.Unknown()->AddRef();
    // A made-up number, not an address: the first object gets 0x1000, the next 0x1001.
    outcome.objectHandle = reinterpret_cast<void*>(nextHandle_++);
    liveHandles.insert(outcome.objectHandle);
}

void FakeRuntime::ReleaseObjectHandle(void* objectHandle) noexcept {
    liveHandles.erase(objectHandle);
    // Counts calls, not handles: releasing one handle twice gives 2, though the second erase finds
    // nothing.
    ++releasedHandles;
}

void FakeRuntime::Reset() {
    script_ = nullptr;
    refusals = {};
    // Destroys the objects, so interface pointers must be released before Reset. `nextHandle_`
    // runs on, and old handle numbers don't come back.
    connects.clear();
    assemblyPaths.clear();
    typeNames.clear();
    liveHandles.clear();
    releasedHandles = 0;
}

void FakeRuntime::FailWith(ActivationStep step, HRESULT hr, WString text) {
    // Captures by value, as the script outlives this call. It creates no object and leaves the
    // outcome's pointer and handle alone.
    script_ = [step, hr, text](ActivationOutcome& outcome) {
        outcome.step = step;
        outcome.hresult = hr;
        outcome.errorText = text;
    };
}

void FakeRuntime::Adjust(std::function<void(ActivationOutcome&)> adjust) {
    script_ = [this, adjust](ActivationOutcome& outcome) {
        // Creation comes first, so `adjust` sees a filled outcome and can spoil single fields of
        // it.
        CreateConnect(outcome);
        adjust(outcome);
    };
}

FakeRuntime& TheFakeRuntime() {
    static FakeRuntime runtime;
    return runtime;
}

ManagedRuntime& TheManagedRuntime() noexcept { return TheFakeRuntime(); }

}  // namespace kestrane
