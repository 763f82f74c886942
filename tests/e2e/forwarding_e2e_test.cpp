// An Office start against the module with a working add-in on Mono (Linux,
// or behind Wine's mscoree): Office's arguments reach the add-in, a
// plug-in's dependency is found in the installation folder by the shim's
// resolver, a button click reaches its callback where the runtime's wrappers
// carry out Invoke, and every result the add-in gives, success codes other
// than S_OK and failures alike, comes back unchanged, with the diagnostics
// switch on and off.

#include "platform/unique_bstr.h"
#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"

namespace kestrane {

namespace {

constexpr HRESULT kStartupCompleteResult = static_cast<HRESULT>(0x80040201);  // the add-in's COMException
constexpr HRESULT kBeginShutdownResult = static_cast<HRESULT>(0x80041234);

const std::string kRibbonXml = "<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"><!-- " +
                               Utf8(kInstalledHost.ribbonId) + " --></customUI>";

struct Results {
    HRESULT onConnection, onAddInsUpdate, onStartupComplete, getCustomUI, knownName, unknownName, invoke,
        onBeginShutdown, onDisconnection;
    std::string ribbonXml;
    UINT ribbonXmlLength;
    DISPID knownId;
};

class WorkingAddinTest : public InstallationTest, public ::testing::WithParamInterface<bool> {
protected:
    // Office's calls in Office's order, on one shim object, released at the end.
    Results PlayOfficeStart() {
        Results r{};
        SAFEARRAY* custom = nullptr;
        ComPtr<IDTExtensibility2> shim = CreateShim();
        if (!shim) return r;
        r.onConnection = shim->OnConnection(&application_, ext_cm_CommandLine, &addInInstance_, &custom);
        r.onAddInsUpdate = shim->OnAddInsUpdate(&custom);
        r.onStartupComplete = shim->OnStartupComplete(&custom);

        ComPtr<IRibbonExtensibility> ribbon;
        EXPECT_EQ(S_OK, shim->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
        UniqueBstr ribbonId(SysAllocString(kInstalledHost.ribbonId));
        UniqueBstr xml;
        r.getCustomUI = ribbon->GetCustomUI(ribbonId.get(), xml.put());
        r.ribbonXmlLength = SysStringLen(xml.get());
        r.ribbonXml = ToUtf8(WStringView(xml.get(), r.ribbonXmlLength));

        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(S_OK, shim->QueryInterface(IID_IDispatch, dispatch.put_void()));
        OLECHAR known[] = WIDE("OnE2EButton");
        OLECHAR unknown[] = WIDE("OnNoSuchButton");
        LPOLESTR knownNames[] = {known};
        LPOLESTR unknownNames[] = {unknown};
        DISPID unknownId = 0;
        r.knownName = dispatch->GetIDsOfNames(IID_NULL, knownNames, 1, 0, &r.knownId);
        r.unknownName = dispatch->GetIDsOfNames(IID_NULL, unknownNames, 1, 0, &unknownId);
        // A click on the button: its onAction gets the ribbon control.
        VARIANT control{};
        control.vt = VT_DISPATCH;
        control.pdispVal = &control_;
        DISPPARAMS oneControl{&control, nullptr, 1, 0};
        r.invoke = dispatch->Invoke(r.knownId, IID_NULL, 0, DISPATCH_METHOD, &oneControl, nullptr, nullptr, nullptr);

        r.onBeginShutdown = shim->OnBeginShutdown(&custom);
        r.onDisconnection = shim->OnDisconnection(ext_dm_UserClosed, &custom);
        return r;
    }

    FakeOfficeObject application_, addInInstance_, control_;
};

TEST_P(WorkingAddinTest, OfficeStartReachesTheAddinAndEveryResultComesBackUnchanged) {
    const bool diagnosticsOn = GetParam();
    const std::filesystem::path addin = AddinOf("Working");
    Install(addin, diagnosticsOn,
            {addin.parent_path() / "KestraneE2EDependency.dll", addin.parent_path() / "plugins/KestraneE2EPlugin.dll"});
    if (IsSkipped() || HasFatalFailure()) return;

    const Results r = PlayOfficeStart();
    EXPECT_EQ(S_OK, r.onConnection);
    EXPECT_EQ(S_FALSE, r.onAddInsUpdate);
    EXPECT_EQ(kStartupCompleteResult, r.onStartupComplete);
    EXPECT_EQ(S_OK, r.getCustomUI);
    EXPECT_EQ(kRibbonXml, r.ribbonXml);
    EXPECT_EQ(kRibbonXml.size(), r.ribbonXmlLength);  // a real BSTR: its length prefix matches its text
    EXPECT_EQ(S_OK, r.knownName);
    EXPECT_NE(-1, r.knownId);  // DISPID_UNKNOWN
    EXPECT_EQ(DISP_E_UNKNOWNNAME, r.unknownName);
    // Mono's COM wrappers on Linux have no IDispatch::Invoke; its code comes back.
    EXPECT_EQ(kWrappersInvoke ? S_OK : E_NOTIMPL, r.invoke);
    EXPECT_EQ(kBeginShutdownResult, r.onBeginShutdown);
    EXPECT_EQ(S_OK, r.onDisconnection);
    EXPECT_EQ(S_OK, CanUnloadNow());

    // One Connect object for the whole session, and Office's own objects
    // reached it as they were passed.
    std::vector<std::string> journal = {
        "constructed",
        "OnConnection application=" + application_.Identity() + " mode=3 addInInst=" + addInInstance_.Identity() +
            " custom=set",
        "hello from the dependency in " + Utf8(Folder()),
        "GetCustomUI " + Utf8(kInstalledHost.ribbonId),
    };
    if (kWrappersInvoke) journal.push_back("OnE2EButton control=" + control_.Identity());
    journal.push_back("OnDisconnection mode=1");
    EXPECT_EQ(journal, Journal());

    if (!diagnosticsOn) {
        EXPECT_TRUE(Trace().empty());
        return;
    }
    std::vector<std::string> steps = {
        "INFO dll_get_class_object",
        "INFO class_factory_create_instance",
        "INFO shim_ctor",
        "INFO managed_load_start",
        "INFO managed_load_paths",
        "SUCCESS managed_load_complete",
        "INFO on_connection",
        "SUCCESS on_connection",
        "ERROR on_startup_complete",
        "INFO get_custom_ui",
        "SUCCESS get_custom_ui",
        "INFO idispatch_getids",
        "INFO idispatch_getids",
        "ERROR idispatch_getids",
        "INFO idispatch_invoke",
    };
    if (!kWrappersInvoke) steps.push_back("ERROR idispatch_invoke");
    steps.insert(steps.end(), {"ERROR on_begin_shutdown", "INFO on_disconnection"});
    EXPECT_EQ(steps, Steps());
    const std::vector<diag::TraceLine> trace = Trace();
    ASSERT_EQ(steps.size(), trace.size());
    EXPECT_EQ(Utf8(AssemblyPath()), trace[4].detail);
    EXPECT_EQ(Utf8(kInstalledHost.managedTypeName), trace[5].detail);
    EXPECT_EQ(kStartupCompleteResult, trace[8].hr);
    EXPECT_EQ("OnE2EButton", trace[11].detail);
    EXPECT_EQ("OnNoSuchButton", trace[13].detail);
    EXPECT_EQ(DISP_E_UNKNOWNNAME, trace[13].hr);
    EXPECT_EQ("Invoke dispid=" + std::to_string(r.knownId) + " flags=0x0001", trace[14].detail);
    if (!kWrappersInvoke) {
        EXPECT_EQ(E_NOTIMPL, trace[15].hr);
    }
    EXPECT_EQ(kBeginShutdownResult, trace[trace.size() - 2].hr);
}

INSTANTIATE_TEST_SUITE_P(Mono, WorkingAddinTest, ::testing::Bool(), [](const auto& param) {
    return std::string(param.param ? "DiagnosticsOn" : "DiagnosticsOff");
});

}  // namespace

}  // namespace kestrane
