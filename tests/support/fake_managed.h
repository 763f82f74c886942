#pragma once
// Scripted stand-ins for the managed side: a Connect object seen through its
// COM wrapper, and a runtime that hands such objects out or fails on cue.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosts/office_interfaces.h"
#include "platform/managed_runtime.h"

namespace kestrane {

// A Connect object's COM wrapper. Each interface has its own pointer, so the
// order in which the shim gives them back can be seen; the references of all
// of them add up in `references`.
class FakeConnect {
public:
    struct Refusals {
        HRESULT extensibility = S_OK;  // a negative code refuses that interface
        HRESULT ribbon = S_OK;
        HRESULT dispatch = S_OK;
        // Most add-ins have no task panes, so the consumer face is refused
        // unless a test offers it.
        HRESULT taskPaneConsumer = E_NOINTERFACE;
    };

    explicit FakeConnect(Refusals refusals);
    FakeConnect(const FakeConnect&) = delete;
    FakeConnect& operator=(const FakeConnect&) = delete;

    IUnknown* Unknown() { return &unknown_; }

    // Results per method name ("OnConnection", "Invoke", ...); S_OK otherwise.
    std::map<std::string, HRESULT> results;
    // Written into *ribbonXml by GetCustomUI (as a fresh BSTR) unless null.
    const WChar* ribbonXml = WIDE("<customUI/>");
    // Filled into EXCEPINFO by a failing Invoke when set.
    const WChar* invokeDescription = nullptr;

    // Every call received, in order, and the arguments of the latest ones.
    std::vector<std::string> calls;
    IDispatch* lastApplication = nullptr;
    IDispatch* lastAddInInst = nullptr;
    int32_t lastMode = -1;
    SAFEARRAY** lastCustom = nullptr;
    BSTR lastRibbonId = nullptr;
    ICTPFactory* lastFactory = nullptr;
    const void* lastDispatchArgument = nullptr;  // the pointer the latest dispatch call was given first
    std::vector<std::string> releases;           // interface name per Release
    int references = 0;

private:
    HRESULT Query(REFIID riid, void** out);
    ULONG Add() { return static_cast<ULONG>(++references); }
    ULONG Drop(const char* name);
    HRESULT Result(const char* method);

    Refusals refusals_;
    struct UnknownFace : IUnknown {
        FakeConnect* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop("unknown"); }
    } unknown_;
    struct ExtensibilityFace : IDTExtensibility2 {
        FakeConnect* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop("extensibility"); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         UINT*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch* addInInst,
                                               SAFEARRAY** custom) override;
        HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode mode, SAFEARRAY** custom) override;
        HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override;
        HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override;
        HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override;
    } extensibility_;
    struct RibbonFace : IRibbonExtensibility {
        FakeConnect* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop("ribbon"); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         UINT*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) override;
    } ribbon_;
    struct TaskPaneConsumerFace : ICustomTaskPaneConsumer {
        FakeConnect* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop("task pane consumer"); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         UINT*) override {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE CTPFactoryAvailable(ICTPFactory* factory) override;
    } taskPaneConsumer_;
    struct DispatchFace : IDispatch {
        FakeConnect* owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return owner->Query(riid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner->Add(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner->Drop("dispatch"); }
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                                DISPID* ids) override;
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override;
    } dispatch_;
};

// The runtime linked into the unit tests. Each attempt runs `script`; by
// default it creates a new FakeConnect with `refusals` and hands it out.
class FakeRuntime final : public ManagedRuntime {
public:
    void Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept override;
    void ReleaseObjectHandle(void* objectHandle) noexcept override;

    // Puts the runtime back to handing out well-behaved objects, and forgets
    // every object made so far.
    void Reset();
    // Every later attempt ends at `step` with `hr` and `text`, holding nothing.
    void FailWith(ActivationStep step, HRESULT hr = S_OK, WString text = WString());
    // Runs the default creation, then lets `adjust` change the outcome.
    void Adjust(std::function<void(ActivationOutcome&)> adjust);

    FakeConnect::Refusals refusals;
    std::vector<std::unique_ptr<FakeConnect>> connects;  // one per object created
    std::vector<WString> assemblyPaths;                  // copied from each request
    std::vector<WString> typeNames;                      // likewise
    std::set<void*> liveHandles;
    int releasedHandles = 0;

    FakeConnect& LatestConnect() { return *connects.back(); }

private:
    void CreateConnect(ActivationOutcome& outcome);
    std::function<void(ActivationOutcome&)> script_;
    uintptr_t nextHandle_ = 0x1000;
};

FakeRuntime& TheFakeRuntime();

}  // namespace kestrane
