// The road of a typical Word start, from the class object to the unload
// question, with every traced step and every result.

#include <gtest/gtest.h>

#include "platform/unique_bstr.h"
#include "tests/shim/shim_fixture.h"

namespace {

class TypicalStartTest : public ShimTest {
protected:
    // Plays the start and returns every result in order.
    std::vector<HRESULT> PlayWordStart() {
        std::vector<HRESULT> results;
        ComPtr<IClassFactory> factory;
        results.push_back(DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
        ComPtr<IDTExtensibility2> addin;
        results.push_back(factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void()));
        factory.reset();

        SAFEARRAY* custom = nullptr;
        results.push_back(addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
        results.push_back(addin->OnAddInsUpdate(&custom));
        results.push_back(addin->OnStartupComplete(&custom));

        ComPtr<IRibbonExtensibility> ribbon;
        results.push_back(addin->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
        UniqueBstr ribbonId(SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE("Microsoft.Word.Document"))));
        UniqueBstr xml;
        results.push_back(ribbon->GetCustomUI(ribbonId.get(), xml.put()));
        ribbonXml_ = xml ? WString(reinterpret_cast<const WChar*>(xml.get())) : WString();

        OLECHAR name[] = {'O', 'n', 'B', 'u', 't', 't', 'o', 'n', 0};
        LPOLESTR names[] = {name};
        DISPID id = 0;
        results.push_back(ribbon->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
        DISPPARAMS params{};
        results.push_back(ribbon->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
        ribbon.reset();

        results.push_back(addin->OnBeginShutdown(&custom));
        results.push_back(addin->OnDisconnection(ext_dm_HostShutdown, &custom));
        addin.reset();
        results.push_back(DllCanUnloadNow());
        return results;
    }

    WString ribbonXml_;
};

TEST_F(TypicalStartTest, TracesEveryStepInOrderAndReturnsEveryManagedResult) {
    const std::vector<HRESULT> expectedResults(12, S_OK);
    EXPECT_EQ(expectedResults, PlayWordStart());
    EXPECT_EQ("<customUI/>", ToUtf8(ribbonXml_));

    const std::string assembly = AssemblyPath();
    const std::vector<TracedStep> expected = {
        {"INFO", "dll_get_class_object", "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}", "0x00000000"},
        {"INFO", "class_factory_create_instance", "Creating native shim COM instance.", "0x00000000"},
        {"INFO", "shim_ctor", "Native shim object constructed.", "0x00000000"},
        {"INFO", "managed_load_start", "Beginning managed add-in activation.", "0x00000000"},
        {"INFO", "managed_load_paths", assembly, "0x00000000"},
        {"SUCCESS", "managed_load_complete", "KestraneDOCX.Connect", "0x00000000"},
        {"INFO", "on_connection", "Forwarding OnConnection to managed Connect.", "0x00000000"},
        {"SUCCESS", "on_connection", "Managed OnConnection completed.", "0x00000000"},
        {"INFO", "get_custom_ui", "Microsoft.Word.Document", "0x00000000"},
        {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000000"},
        {"INFO", "idispatch_getids", "OnButton", "0x00000000"},
        {"INFO", "idispatch_invoke", "Invoke dispid=100 flags=0x0001", "0x00000000"},
        {"INFO", "on_disconnection", "Forwarding OnDisconnection to managed Connect.", "0x00000000"},
    };
    EXPECT_EQ(expected, Steps());

    // The managed side saw every call once, activation happened once, and
    // the final release gave back the four interfaces in order.
    ASSERT_EQ(1u, runtime().connects.size());
    const FakeConnect& connect = runtime().LatestConnect();
    const std::vector<std::string> calls = {"OnConnection", "OnAddInsUpdate", "OnStartupComplete", "GetCustomUI",
                                            "GetIDsOfNames",  "Invoke",         "OnBeginShutdown",   "OnDisconnection"};
    EXPECT_EQ(calls, connect.calls);
    EXPECT_EQ((std::vector<std::string>{"ribbon", "extensibility", "dispatch", "unknown"}), connect.releases);
    EXPECT_EQ(0, connect.references);
    EXPECT_EQ(1, runtime().releasedHandles);
    EXPECT_EQ(ToUtf8(FromUtf8(assembly)), ToUtf8(runtime().assemblyPaths.at(0)));
}

TEST_F(TypicalStartTest, SwitchOffGivesTheSameResultsAndWritesNothing) {
    SetSwitch(DOCX_SPEC, false);
    const std::vector<HRESULT> expectedResults(12, S_OK);
    EXPECT_EQ(expectedResults, PlayWordStart());
    EXPECT_EQ("<customUI/>", ToUtf8(ribbonXml_));
    EXPECT_FALSE(KeyPresent(GetNativeTraceSubKey(DOCX_SPEC)));
}

TEST_F(TypicalStartTest, DllStaysInUseWhileTheShimLives) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    addin.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

}  // namespace
