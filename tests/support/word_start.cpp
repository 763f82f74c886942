#include "tests/support/word_start.h"

#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/unique_bstr.h"
#include "server/entry_points.h"
#include "tests/support/fake_dual.h"

namespace kestrane {

namespace {

// Office's task pane factory, reduced to what a start without panes needs.
// Like Office's, it outlives any add-in that keeps it: its count is never
// used to free it.
class PaneFactory final : public FakeDual<ICTPFactory, IID_ICTPFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateCTP(BSTR, BSTR, VARIANT, CustomTaskPane** pane) override {
        if (pane != nullptr) *pane = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace

WordStartOutcome PlayWordStart() {
    WordStartOutcome outcome;
    auto& results = outcome.results;

    ComPtr<IClassFactory> factory;
    results.push_back(DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    if (!factory) return outcome;
    ComPtr<IDTExtensibility2> addin;
    results.push_back(factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void()));
    factory.reset();
    if (!addin) return outcome;

    SAFEARRAY* custom = nullptr;
    results.push_back(addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
    // Office offers its pane factory right after, to an object that answers
    // the consumer face; a host without task panes refuses it, which is no
    // call of the start.
    static PaneFactory paneFactory;
    ComPtr<ICustomTaskPaneConsumer> consumer;
    if (SUCCEEDED(addin->QueryInterface(IID_ICustomTaskPaneConsumer, consumer.put_void())) && consumer)
        results.push_back(consumer->CTPFactoryAvailable(&paneFactory));
    consumer.reset();
    results.push_back(addin->OnAddInsUpdate(&custom));
    results.push_back(addin->OnStartupComplete(&custom));

    ComPtr<IRibbonExtensibility> ribbon;
    results.push_back(addin->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
    if (ribbon) {
        UniqueBstr ribbonId(SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE("Microsoft.Word.Document"))));
        UniqueBstr xml;
        results.push_back(ribbon->GetCustomUI(ribbonId.get(), xml.put()));
        if (xml) outcome.ribbonXml = reinterpret_cast<const WChar*>(xml.get());

        OLECHAR name[] = {'O', 'n', 'B', 'u', 't', 't', 'o', 'n', 0};
        LPOLESTR names[] = {name};
        DISPID id = 0;
        results.push_back(ribbon->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        DISPPARAMS params{};
        results.push_back(ribbon->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
        ribbon.reset();
    }

    results.push_back(addin->OnBeginShutdown(&custom));
    results.push_back(addin->OnDisconnection(ext_dm_HostShutdown, &custom));
    addin.reset();
    results.push_back(DllCanUnloadNow());
    return outcome;
}

}  // namespace kestrane
