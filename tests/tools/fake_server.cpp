// A COM server with the add-in's interfaces and scripted results, for the
// smoke command. Its object answers Office's calls and logs them.

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/unique_bstr.h"
#include "tests/tools/fake_server.h"

#ifdef _WIN32
// C linkage keeps the plain function name, which is what a lookup by name in the loaded module
// needs; the attribute in either branch puts the function among the module's exports.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace kestrane {

namespace {

// What the sample add-in's XML looks like, with the callback the fake knows.
constexpr char kDefaultRibbonXml[] =
    "<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"><ribbon><tabs>"
    "<tab id=\"KestraneTab\" label=\"Kestrane\"><group id=\"KestraneGroup\" label=\"Fake\">"
    "<button id=\"KestraneButton\" label=\"Say hello\" onAction=\"OnKestraneButton\"/>"
    "</group></tab></tabs></ribbon></customUI>";

// The pane an add-in asks for, when the script has one.
struct PaneRequest {
    // Empty means that CreateCTP gets a null BSTR, which is a different request from one with an
    // empty string.
    std::optional<std::string> axId;
    std::string title;
    bool visible = false;
    bool width = false;
};

// All that a test can set, plus the log. A default-constructed Script is an add-in that succeeds,
// offers a ribbon and asks for no pane, so FakeServerReset only has to assign a fresh one.
struct Script {
    std::string log;
    std::string ribbonXml = kDefaultRibbonXml;
    // Empty for no failure, the name of one call to fail it once, or "*" to fail the object's
    // calls until the script changes.
    std::string failingCall;
    HRESULT failure = S_OK;
    bool refuseRibbon = false;
    bool leakReference = false;
    std::optional<PaneRequest> pane;
};

class FakeAddin;

Script g_script;
FakeAddin* g_leakedObject = nullptr;  // holds the reference a leaking script keeps
ComPtr<ICTPFactory> g_paneFactory;    // the factory the object was given, kept as an add-in keeps it
IUnknown* g_lastControl = nullptr;    // the identity of the last control made, never dereferenced

// The calls an add-in that failed to start fails alike, each retrying.
bool IsObjectCall(const std::string& call) {
    // Under "*" these three still work, so the object can be created and then fail in its own
    // calls. "CreateControl" is not exempt, so making the pane's control fails too.
    return call != "DllGetClassObject" && call != "CreateInstance" && call != "DllCanUnloadNow";
}

// Logs a call and returns its scripted result. The name is logged first, so failed calls appear as
// well: loading and creating give "DllGetClassObject CreateInstance". The names are a contract
// with the tests, which pass the same ones to FakeServerFail.
HRESULT Called(const char* call) {
    if (!g_script.log.empty()) g_script.log += ' ';
    g_script.log += call;
    if (g_script.failingCall == "*" && IsObjectCall(call)) return g_script.failure;
    if (g_script.failingCall != call) return S_OK;
    // A named failure is used up by its first match, so a host that tries again succeeds the
    // second time.
    g_script.failingCall.clear();
    return g_script.failure;
}

// An IDispatch's property, by name: put with a VT_BOOL, or got into `value`.
HRESULT PaneProperty(IDispatch* pane, const WChar* name, WORD flags, VARIANT* value) {
    // GetIDsOfNames takes pointers to writable text, hence the local copy.
    WString text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    HRESULT hr = pane->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Automation wants the new value of a property put as a named argument with this id: one
    // argument, one named. A get passes no arguments and receives its result through `value`.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{};
    if (flags == DISPATCH_PROPERTYPUT) parameters = {value, &named, 1, 1};
    return pane->Invoke(id, IID_NULL, 0, flags, &parameters, flags == DISPATCH_PROPERTYPUT ? nullptr : value, nullptr,
                        nullptr);
}

// What an add-in does with a new pane: shows it, sizes it, takes its control.
void UsePane(IDispatch* pane, const PaneRequest& request) {
    if (request.visible) {
        VARIANT visible{};
        visible.vt = VT_BOOL;
        visible.boolVal = VARIANT_TRUE;
        Called(SUCCEEDED(PaneProperty(pane, WIDE("Visible"), DISPATCH_PROPERTYPUT, &visible)) ? "Visible"
                                                                                              : "VisibleRefused");
    }
    if (request.width) {
        VARIANT width{};
        width.vt = VT_I4;
        width.lVal = 300;
        Called(SUCCEEDED(PaneProperty(pane, WIDE("Width"), DISPATCH_PROPERTYPUT, &width)) ? "Width" : "WidthRefused");
    }
    VARIANT control{};
    HRESULT hr = PaneProperty(pane, WIDE("ContentControl"), DISPATCH_PROPERTYGET, &control);
    bool same = false;
    // Both types hold an interface pointer in the same union, and IDispatch derives from IUnknown,
    // so punkVal reads either.
    if (SUCCEEDED(hr) && (control.vt == VT_DISPATCH || control.vt == VT_UNKNOWN) && control.punkVal != nullptr) {
        IUnknown* identity = nullptr;
        if (SUCCEEDED(control.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
            // COM answers a query for IID_IUnknown with the same pointer for the same object, so
            // comparing addresses shows whether the pane returned the very control the factory
            // made last.
            same = identity == g_lastControl;
            identity->Release();
        }
        // The variant came with a reference that belongs to the caller; left unreleased, it would
        // keep the control alive.
        control.punkVal->Release();
    }
    Called(same ? "ContentControl" : "ContentControlMissing");
}

class FakeAddin final : public ComObject<IDTExtensibility2, IRibbonExtensibility, ICustomTaskPaneConsumer> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        // The script decides at each query which interfaces exist: a ribbon can be refused, and an
        // add-in without a pane is no task pane consumer. FakeServerAskForPane must therefore be
        // called before the host asks. A null `object` is left to the base class.
        const bool refused = (g_script.refuseRibbon && IsEqualIID(riid, IID_IRibbonExtensibility)) ||
                             (!g_script.pane && IsEqualIID(riid, IID_ICustomTaskPaneConsumer));
        if (refused && object != nullptr) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, object);
    }

    HRESULT STDMETHODCALLTYPE CTPFactoryAvailable(ICTPFactory* factory) override {
        HRESULT hr = Called("CTPFactoryAvailable");
        if (FAILED(hr)) return hr;
        if (factory == nullptr) return E_POINTER;
        // attach takes over a reference without adding one, and the caller keeps its own, so one
        // is added first. The factory then stays held until FakeServerReset or another factory
        // replaces it, even after this object is gone.
        factory->AddRef();
        g_paneFactory.attach(factory);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count != nullptr) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        HRESULT hr = Called("GetIDsOfNames");
        if (FAILED(hr)) return hr;
        // The Connect's two callbacks: the button's and a label's.
        if (count != 1 || names == nullptr || ids == nullptr || names[0] == nullptr) return DISP_E_UNKNOWNNAME;
        // The ids are the fake's own; Invoke accepts 7 alone, so the label's callback can be
        // looked up but not called.
        if (WString(WIDE("OnKestraneButton")) == names[0]) *ids = 7;
        else if (WString(WIDE("GetKestraneLabel")) == names[0]) *ids = 8;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT*,
                                     EXCEPINFO* exception, UINT*) override {
        HRESULT hr = Called("Invoke");
        // DISP_E_EXCEPTION tells the caller to look in EXCEPINFO, so the details are filled in for
        // this code only. The description then belongs to the caller, who frees it.
        if (hr == DISP_E_EXCEPTION && exception != nullptr) {
            exception->bstrDescription = SysAllocString(WIDE("the fake callback threw"));
            exception->scode = E_FAIL;
        }
        if (FAILED(hr)) return hr;
        // A button's onAction: the callback looked up, called as a method, with the ribbon control.
        if (id != 7 || flags != DISPATCH_METHOD || parameters == nullptr || parameters->cArgs != 1 ||
            parameters->cNamedArgs != 0 || parameters->rgvarg[0].vt != VT_DISPATCH)
            return E_INVALIDARG;
        IDispatch* control = nullptr;
        // Asking the argument for IDispatch shows that it is a working object and not just a
        // pointer of the right type; the extra reference goes back at once.
        if (parameters->rgvarg[0].pdispVal == nullptr ||
            FAILED(parameters->rgvarg[0].pdispVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&control))))
            return E_INVALIDARG;
        control->Release();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch*,
                                           SAFEARRAY** custom) override {
        HRESULT hr = Called("OnConnection");
        // Office's start: no application object here, startup mode, an array slot.
        if (SUCCEEDED(hr) && (application != nullptr || mode != ext_cm_Startup || custom == nullptr))
            return E_INVALIDARG;
        // Takes one reference too many, so the object outlives the host's last Release. It is
        // taken at most once and remembered, so that FakeServerReset can give it back.
        if (SUCCEEDED(hr) && g_script.leakReference && g_leakedObject == nullptr) {
            AddRef();
            g_leakedObject = this;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode mode, SAFEARRAY**) override {
        HRESULT hr = Called("OnDisconnection");
        // A scripted failure passes unchanged; a call that would have succeeded is turned down
        // unless the host reports its own shutdown.
        return SUCCEEDED(hr) && mode != ext_dm_HostShutdown ? E_INVALIDARG : hr;
    }
    HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY**) override { return Called("OnAddInsUpdate"); }
    HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY**) override {
        HRESULT hr = Called("OnStartupComplete");
        // A pane needs both a script that asks for one and a factory received earlier through
        // CTPFactoryAvailable; without either the call just succeeds.
        if (FAILED(hr) || !g_script.pane || !g_paneFactory) return hr;
        const PaneRequest& request = *g_script.pane;
        UniqueBstr axId(request.axId ? SysAllocString(FromUtf8(*request.axId).c_str()) : nullptr);
        UniqueBstr title(SysAllocString(FromUtf8(request.title).c_str()));
        VARIANT parent{};  // omitted, as Office's own parameter is optional
        CustomTaskPane* made = nullptr;
        Called("CreateCTP");
        // A refused pane does not fail the startup. The log shows it instead: "CreateCTP" is
        // followed by neither "ContentControl" nor "ContentControlMissing".
        if (FAILED(g_paneFactory->CreateCTP(axId.get(), title.get(), parent, &made)) || made == nullptr) return S_OK;
        ComPtr<IDispatch> pane;
        pane.attach(reinterpret_cast<IDispatch*>(made));
        UsePane(pane.get(), request);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY**) override { return Called("OnBeginShutdown"); }

    HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* xml) override {
        HRESULT hr = Called("GetCustomUI");
        // The out pointer is cleared before the scripted failure is returned, so that a failing
        // call never leaves an old pointer in it.
        if (xml == nullptr) return E_POINTER;
        *xml = nullptr;
        if (FAILED(hr)) return hr;
        const WString word = WIDE("Microsoft.Word.Document");
        if (ribbonId == nullptr || word != ribbonId) return E_INVALIDARG;
        // The text is passed with its length, so an empty script still gives an empty BSTR rather
        // than null. The caller frees it.
        const WString text = FromUtf8(g_script.ribbonXml);
        *xml = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *xml == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    // Private, so that code outside the class cannot delete the object; its life ends through
    // Release.
    ~FakeAddin() override = default;
};

// The task pane's control: an object with an IDispatch of its own.
class FakeControl final : public ComObject<IDispatch> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count != nullptr) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // The control knows no names and no members, as UsePane looks only at its identity.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    ~FakeControl() override = default;
};

// Makes the add-in's object or, given `control`, the pane's control.
class FakeFactory final : public ComObject<IClassFactory> {
public:
    explicit FakeFactory(bool control) noexcept : control_(control) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        HRESULT hr = Called(control_ ? "CreateControl" : "CreateInstance");
        if (FAILED(hr)) return hr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        // The add-in object inherits IUnknown once through each of its interfaces, so the cast
        // must name the one to go through. A failed allocation stays null through both casts.
        IUnknown* made = control_
                             ? static_cast<IUnknown*>(static_cast<IDispatch*>(new (std::nothrow) FakeControl()))
                             : static_cast<IUnknown*>(static_cast<IDTExtensibility2*>(new (std::nothrow) FakeAddin()));
        if (made == nullptr) return E_OUTOFMEMORY;
        // An address without a reference, kept for UsePane to compare; a reference here would keep
        // the control alive.
        if (control_) g_lastControl = made;
        hr = made->QueryInterface(riid, object);
        // Drops the creator's reference: after a successful query the caller holds the only one,
        // and after a failed one the object is destroyed here.
        made->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ~FakeFactory() override = default;

    const bool control_;
};

// The id is kept as text because FakeServerCreatePaneLate hands the same text to CreateCTP.
CLSID ControlClsid() {
    CLSID clsid{};
    CLSIDFromString(FromUtf8(kFakeControlClsid).c_str(), &clsid);
    return clsid;
}

}  // namespace

FAKE_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    HRESULT hr = Called("DllGetClassObject");
    if (FAILED(hr)) return hr;
    // One entry point serves two classes, the Word add-in and the pane's control; the factory
    // remembers which. A scripted failure is returned before the class is looked at.
    const bool control = IsEqualGUID(clsid, ControlClsid());
    if (!control && !IsEqualGUID(clsid, CLSID_DOCX)) return CLASS_E_CLASSNOTAVAILABLE;
    FakeFactory* factory = new (std::nothrow) FakeFactory(control);
    if (factory == nullptr) return E_OUTOFMEMORY;
    hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

FAKE_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    // Only logged: a failure scripted for this name does not change the answer, which depends on
    // the object count alone.
    Called("DllCanUnloadNow");
    return g_objectCount.load() == 0 ? S_OK : S_FALSE;
}

// Returns the module to its first state between tests. The leaked object and the factory are
// released explicitly, as a fresh Script alone would leave both held.
FAKE_EXPORT void FakeServerReset() {
    if (FakeAddin* leaked = g_leakedObject) {
        g_leakedObject = nullptr;
        leaked->Release();
    }
    g_paneFactory.reset();
    g_lastControl = nullptr;
    g_script = Script{};
}

// Holds one failure at a time: a second call replaces the first.
FAKE_EXPORT void FakeServerFail(const char* call, HRESULT hr) {
    g_script.failingCall = call;
    g_script.failure = hr;
}

FAKE_EXPORT void FakeServerRefuseRibbon() { g_script.refuseRibbon = true; }

FAKE_EXPORT void FakeServerLeakReference() { g_script.leakReference = true; }

FAKE_EXPORT void FakeServerRibbonXml(const char* xml) { g_script.ribbonXml = xml; }

// Points into the live log, so the text is valid only until the next logged call or reset; copy it
// to keep it.
FAKE_EXPORT const char* FakeServerCallLog() { return g_script.log.c_str(); }

FAKE_EXPORT void FakeServerAskForPane(const char* axId, const char* title, bool visible, bool width) {
    PaneRequest request;
    // A null `axId` is allowed and stays a null BSTR later; `title` must not be null.
    if (axId != nullptr) request.axId = axId;
    request.title = title;
    request.visible = visible;
    request.width = width;
    g_script.pane = request;
}

// Uses the kept factory at a moment the caller picks, and returns the factory's own answer.
// E_POINTER means that no factory is held. The control's id also serves as the title, and a pane
// that is made is released at once.
FAKE_EXPORT HRESULT FakeServerCreatePaneLate() {
    if (!g_paneFactory) return E_POINTER;
    UniqueBstr axId(SysAllocString(FromUtf8(kFakeControlClsid).c_str()));
    VARIANT parent{};
    CustomTaskPane* made = nullptr;
    HRESULT hr = g_paneFactory->CreateCTP(axId.get(), axId.get(), parent, &made);
    if (made != nullptr) reinterpret_cast<IDispatch*>(made)->Release();
    return hr;
}

}  // namespace kestrane
