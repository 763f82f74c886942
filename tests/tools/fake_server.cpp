// A COM server with the add-in's interfaces and scripted results, for the
// smoke command. Its object answers Office's calls and logs them.

#include <cstring>
#include <new>
#include <string>

#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/com_object.h"

#ifdef _WIN32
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

struct Script {
    std::string log;
    std::string ribbonXml = kDefaultRibbonXml;
    std::string failingCall;
    HRESULT failure = S_OK;
    bool refuseRibbon = false;
    bool leakReference = false;
};

class FakeAddin;

Script g_script;
FakeAddin* g_leakedObject = nullptr;  // holds the reference a leaking script keeps

// The calls an add-in that failed to start fails alike, each retrying.
bool IsObjectCall(const std::string& call) {
    return call != "DllGetClassObject" && call != "CreateInstance" && call != "DllCanUnloadNow";
}

HRESULT Called(const char* call) {
    if (!g_script.log.empty()) g_script.log += ' ';
    g_script.log += call;
    if (g_script.failingCall == "*" && IsObjectCall(call)) return g_script.failure;
    if (g_script.failingCall != call) return S_OK;
    g_script.failingCall.clear();
    return g_script.failure;
}

class FakeAddin final : public ComObject<IDTExtensibility2, IRibbonExtensibility> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (g_script.refuseRibbon && object != nullptr && IsEqualIID(riid, IID_IRibbonExtensibility)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, object);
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
        if (WString(WIDE("OnKestraneButton")) == names[0]) *ids = 7;
        else if (WString(WIDE("GetKestraneLabel")) == names[0]) *ids = 8;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT*,
                                     EXCEPINFO* exception, UINT*) override {
        HRESULT hr = Called("Invoke");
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
        if (SUCCEEDED(hr) && g_script.leakReference && g_leakedObject == nullptr) {
            AddRef();
            g_leakedObject = this;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode mode, SAFEARRAY**) override {
        HRESULT hr = Called("OnDisconnection");
        return SUCCEEDED(hr) && mode != ext_dm_HostShutdown ? E_INVALIDARG : hr;
    }
    HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY**) override { return Called("OnAddInsUpdate"); }
    HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY**) override { return Called("OnStartupComplete"); }
    HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY**) override { return Called("OnBeginShutdown"); }

    HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* xml) override {
        HRESULT hr = Called("GetCustomUI");
        if (xml == nullptr) return E_POINTER;
        *xml = nullptr;
        if (FAILED(hr)) return hr;
        const WString word = WIDE("Microsoft.Word.Document");
        if (ribbonId == nullptr || word != ribbonId) return E_INVALIDARG;
        const WString text = FromUtf8(g_script.ribbonXml);
        *xml = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *xml == nullptr ? E_OUTOFMEMORY : S_OK;
    }

private:
    ~FakeAddin() override = default;
};

class FakeFactory final : public ComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        HRESULT hr = Called("CreateInstance");
        if (FAILED(hr)) return hr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        FakeAddin* addin = new (std::nothrow) FakeAddin();
        if (addin == nullptr) return E_OUTOFMEMORY;
        hr = addin->QueryInterface(riid, object);
        addin->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    ~FakeFactory() override = default;
};

}  // namespace

FAKE_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    HRESULT hr = Called("DllGetClassObject");
    if (FAILED(hr)) return hr;
    if (!IsEqualGUID(clsid, CLSID_DOCX)) return CLASS_E_CLASSNOTAVAILABLE;
    FakeFactory* factory = new (std::nothrow) FakeFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

FAKE_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
    Called("DllCanUnloadNow");
    return g_objectCount.load() == 0 ? S_OK : S_FALSE;
}

FAKE_EXPORT void FakeServerReset() {
    if (FakeAddin* leaked = g_leakedObject) {
        g_leakedObject = nullptr;
        leaked->Release();
    }
    g_script = Script{};
}

FAKE_EXPORT void FakeServerFail(const char* call, HRESULT hr) {
    g_script.failingCall = call;
    g_script.failure = hr;
}

FAKE_EXPORT void FakeServerRefuseRibbon() { g_script.refuseRibbon = true; }

FAKE_EXPORT void FakeServerLeakReference() { g_script.leakReference = true; }

FAKE_EXPORT void FakeServerRibbonXml(const char* xml) { g_script.ribbonXml = xml; }

FAKE_EXPORT const char* FakeServerCallLog() { return g_script.log.c_str(); }

}  // namespace kestrane
