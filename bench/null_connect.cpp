/*
 * Answers COM calls with next to no work. Four interface faces share one object's reference count,
 * and a query through one face can reach the others. Activation hands out the same process-wide
 * object each time, and its count reaching zero frees nothing.
 */
#include "bench/null_connect.h"

#include <cstring>

namespace kestrane {

NullConnect::NullConnect() {
    // Each face reaches the shared count and the query through this pointer, so it must be set
    // before a face is handed out.
    unknown_.owner = this;
    extensibility_.owner = this;
    ribbon_.owner = this;
    dispatch_.owner = this;
}

HRESULT NullConnect::Query(REFIID riid, void** out) {
    struct Entry {
        const IID* iid;
        IUnknown* face;
    };
    const Entry entries[] = {
        {&IID_IUnknown, &unknown_},
        {&IID_IDTExtensibility2, &extensibility_},
        {&IID_IRibbonExtensibility, &ribbon_},
        {&IID_IDispatch, &dispatch_},
    };
    for (const Entry& entry : entries) {
        if (std::memcmp(&riid, entry.iid, sizeof(IID)) != 0) continue;
        *out = entry.face;
        Add();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <typename Face>
HRESULT NullConnect::Dispatching<Face>::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return kAnswer;
}

template <typename Face>
HRESULT NullConnect::Dispatching<Face>::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
    // Ids count up from 100: two names get 100 and 101.
    for (UINT i = 0; i < count; ++i) ids[i] = static_cast<DISPID>(100 + i);
    return kAnswer;
}

HRESULT NullConnect::Ribbon::GetCustomUI(BSTR, BSTR* ribbonXml) {
    static const WChar kXml[] = WIDE("<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"/>");
    *ribbonXml = SysAllocString(reinterpret_cast<const OLECHAR*>(kXml));
    return *ribbonXml == nullptr ? E_OUTOFMEMORY : kAnswer;
}

void NullRuntime::Activate(const ActivationRequest&, ActivationOutcome& outcome) noexcept {
    outcome.step = ActivationStep::Created;
    outcome.hresult = S_OK;
    outcome.unknown = connect.Unknown();
    // The outcome carries a reference of its own, which its receiver can release without upsetting
    // the count.
    outcome.unknown->AddRef();
    outcome.objectHandle = &connect;
}

NullRuntime& TheNullRuntime() {
    static NullRuntime runtime;
    return runtime;
}

// Code that asks for the managed runtime gets this one, so no managed code is started.
ManagedRuntime& TheManagedRuntime() noexcept { return TheNullRuntime(); }

}  // namespace kestrane
