#pragma once
// A managed Connect object that does nothing, and the runtime that hands it
// out: what is left to time is the shim's own work around each call.
// (The unit tests' FakeConnect records every call as text, which would both
// grow without bound here and hide the shim's cost behind its own.)

#include "hosts/office_interfaces.h"
#include "platform/managed_runtime.h"

namespace kestrane {

class NullConnect {
public:
    // The success code its calls answer: one the shim never makes up, so a
    // caller that gets it knows the call reached this object.
    static constexpr HRESULT kAnswer = S_FALSE;

    NullConnect();
    NullConnect(const NullConnect&) = delete;
    NullConnect& operator=(const NullConnect&) = delete;

    IUnknown* Unknown() { return &unknown_; }
    int references = 0;

private:
    HRESULT Query(REFIID riid, void** out);
    ULONG Add() { return static_cast<ULONG>(++references); }
    ULONG Drop() { return static_cast<ULONG>(--references); }

    template <typename Face>
    struct Counted : Face {
        NullConnect* owner = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop(); }
    };
    template <typename Face>
    struct Dispatching : Counted<Face> {
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override;
        HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         UINT*) override {
            return kAnswer;
        }
    };
    struct Extensibility : Dispatching<IDTExtensibility2> {
        HRESULT STDMETHODCALLTYPE OnConnection(IDispatch*, ext_ConnectMode, IDispatch*, SAFEARRAY**) override {
            return kAnswer;
        }
        HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode, SAFEARRAY**) override { return kAnswer; }
        HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY**) override { return kAnswer; }
        HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY**) override { return kAnswer; }
        HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY**) override { return kAnswer; }
    };
    struct Ribbon : Dispatching<IRibbonExtensibility> {
        // A fresh ribbon XML string for every request, as a managed add-in gives.
        HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR, BSTR* ribbonXml) override;
    };

    Counted<IUnknown> unknown_;
    Extensibility extensibility_;
    Ribbon ribbon_;
    Dispatching<IDispatch> dispatch_;
};

// The runtime of the benchmark programs: every activation hands out `connect`.
class NullRuntime final : public ManagedRuntime {
public:
    void Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept override;
    void ReleaseObjectHandle(void*) noexcept override {}

    NullConnect connect;
};

NullRuntime& TheNullRuntime();

}  // namespace kestrane
