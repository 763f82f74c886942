// Lifecycle, ribbon and dispatch calls: passed on unchanged, traced around.

#include <gtest/gtest.h>

#include "platform/unique_bstr.h"
#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

// Starts each test from a shim that is already activated, so the trace shows the forwarded calls
// without any activation steps.
class ForwardingTest : public ShimTest {
protected:
    // An activated shim whose history is then cleared.
    void SetUp() override {
        ShimTest::SetUp();
        addin_ = CreateShim();
        SAFEARRAY* custom = nullptr;
        // OnAddInsUpdate activates the shim like any other call. It leaves one entry in the calls
        // of the Connect object, which GetCustomUI counts on.
        ASSERT_EQ(S_OK, addin_->OnAddInsUpdate(&custom));
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
    }
    void TearDown() override {
        // The shim is released before the base fixture is torn down, so that its references to the
        // Connect object go back while the fixture is still whole.
        addin_.reset();
        ShimTest::TearDown();
    }
    FakeConnect& connect() { return runtime().LatestConnect(); }
    // The ribbon interface is a separate face of the same object. Tests call IDispatch through it
    // and through addin_ to show that both lead to the same place.
    IRibbonExtensibility* ribbon() { return static_cast<ShimAddin*>(addin_.get())->RibbonFace(); }

    ComPtr<IDTExtensibility2> addin_;
};

// The method name does three jobs: it labels the row, selects the result that the fake returns,
// and is the entry expected in its list of calls.
struct LifecycleCase {
    const char* method;
    std::function<HRESULT(IDTExtensibility2*, SAFEARRAY**)> call;
    std::vector<std::string> onSuccess;  // traced steps when the managed call succeeds
    std::vector<std::string> onFailure;
};

// The step lists differ by method: OnConnection is traced before and after, OnDisconnection adds a
// second row only on failure, OnStartupComplete and OnBeginShutdown write nothing but failures,
// and OnAddInsUpdate writes nothing at all.
std::vector<LifecycleCase> LifecycleCases() {
    // Made-up addresses that are only passed on and compared, never dereferenced. They differ, so
    // swapping the two arguments would be noticed.
    auto* app = reinterpret_cast<IDispatch*>(0xA11);
    auto* inst = reinterpret_cast<IDispatch*>(0xB22);
    return {
        {"OnConnection",
         [=](IDTExtensibility2* a, SAFEARRAY** c) { return a->OnConnection(app, ext_cm_AfterStartup, inst, c); },
         {"INFO on_connection", "SUCCESS on_connection"},
         {"INFO on_connection", "ERROR on_connection"}},
        {"OnDisconnection",
         [](IDTExtensibility2* a, SAFEARRAY** c) { return a->OnDisconnection(ext_dm_UserClosed, c); },
         {"INFO on_disconnection"},
         {"INFO on_disconnection", "ERROR on_disconnection"}},
        {"OnAddInsUpdate", [](IDTExtensibility2* a, SAFEARRAY** c) { return a->OnAddInsUpdate(c); }, {}, {}},
        {"OnStartupComplete",
         [](IDTExtensibility2* a, SAFEARRAY** c) { return a->OnStartupComplete(c); },
         {},
         {"ERROR on_startup_complete"}},
        {"OnBeginShutdown",
         [](IDTExtensibility2* a, SAFEARRAY** c) { return a->OnBeginShutdown(c); },
         {},
         {"ERROR on_begin_shutdown"}},
    };
}

TEST_F(ForwardingTest, LifecycleCallsPassArgumentsAndResultsThrough) {
    const HRESULT managedFailure = static_cast<HRESULT>(0x80131509);
    for (const LifecycleCase& c : LifecycleCases()) {
        // Three success codes and one failure. S_FALSE and 2 show that a success code is returned
        // as it is and not flattened to S_OK.
        for (HRESULT managed : {S_OK, S_FALSE, static_cast<HRESULT>(0x00000002), managedFailure}) {
            SCOPED_TRACE(std::string(c.method) + " managed " + ToUtf8(HResultToString(managed)));
            // Cleared for each result, since StageSequence() is compared with the steps of a
            // single call.
            DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
            connect().results[c.method] = managed;
            SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(0xC33);
            EXPECT_EQ(managed, c.call(addin_.get(), &array));
            EXPECT_EQ(c.method, connect().calls.back());
            // Compares the address of the local variable, not the made-up value in it: the shim
            // must hand on the caller's own pointer and not a copy of the array pointer.
            EXPECT_EQ(&array, connect().lastCustom);
            // An HRESULT is a failure when its top bit is set, which makes it negative: 0x80131509
            // takes the failure list, 2 the success list.
            EXPECT_EQ(managed < 0 ? c.onFailure : c.onSuccess, StageSequence());
            std::vector<TracedStep> steps = Steps();
            // An INFO row is written before the managed call and cannot know its result, so only a
            // closing SUCCESS or ERROR row is compared with it.
            if (!steps.empty() && steps.back().status != "INFO") {
                EXPECT_EQ(ToUtf8(HResultToString(managed)), steps.back().hr);
            }
        }
    }
    // OnConnection is the one method here that takes these pointers, so its values are still in
    // place after the other methods have run.
    EXPECT_EQ(reinterpret_cast<IDispatch*>(0xA11), connect().lastApplication);
    EXPECT_EQ(reinterpret_cast<IDispatch*>(0xB22), connect().lastAddInInst);
}

TEST_F(ForwardingTest, LifecycleTraceTexts) {
    connect().results["OnConnection"] = E_FAIL;
    SAFEARRAY* custom = nullptr;
    addin_->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom);
    // The environment variable and the <APP> marker are expected literally; neither is expanded in
    // the stored hint.
    EXPECT_EQ(WString(WIDE("Open %LOCALAPPDATA%\\Kestrane\\Logs\\<APP>\\com-addin.log for the managed exception "
                           "details.")),
              GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep")));
    // S_FALSE still counts as success, but the row keeps its own code, 0x00000001.
    connect().results["OnConnection"] = S_FALSE;
    addin_->OnConnection(nullptr, ext_cm_Startup, nullptr, nullptr);
    EXPECT_EQ((TracedStep{"SUCCESS", "on_connection", "Managed OnConnection completed.", "0x00000001"}),
              Steps().back());
    EXPECT_EQ(WString(WIDE("Native shim is active. If UI still fails, test a ribbon click and inspect RecentTrace.")),
              GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep")));
    EXPECT_EQ(nullptr, connect().lastCustom) << "a null custom array is passed on as null";

    // Each new step replaces the hint, so the shutdown text must be found where the OnConnection
    // text stood before.
    connect().results["OnBeginShutdown"] = E_UNEXPECTED;
    addin_->OnBeginShutdown(&custom);
    EXPECT_EQ((TracedStep{"ERROR", "on_begin_shutdown", "Managed OnBeginShutdown returned failure.", "0x8000FFFF"}),
              Steps().back());
    EXPECT_EQ(WString(WIDE("Inspect the managed log for shutdown failures.")),
              GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep")));
}

TEST_F(ForwardingTest, DisconnectionReleasesNothingAndLaterCallsReachTheSameObject) {
    SAFEARRAY* custom = nullptr;
    // Called twice, so that a release hidden in the first disconnect would show in the second
    // call, in the reference count or as a new object.
    EXPECT_EQ(S_OK, addin_->OnDisconnection(ext_dm_HostShutdown, &custom));
    EXPECT_EQ(S_OK, addin_->OnDisconnection(ext_dm_HostShutdown, &custom));
    EXPECT_EQ(S_OK, addin_->OnStartupComplete(&custom));
    EXPECT_EQ((std::vector<std::string>{"INFO on_disconnection", "INFO on_disconnection"}), StageSequence());
    EXPECT_EQ(1u, runtime().connects.size());
    // The same four references as right after activation.
    EXPECT_EQ(4, connect().references);
}

TEST_F(ForwardingTest, GetCustomUI) {
    UniqueBstr id(SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE("Microsoft.Excel.Workbook"))));
    // The output pointer is checked before anything is forwarded, so the call leaves no mark on
    // the Connect object.
    EXPECT_EQ(E_POINTER, ribbon()->GetCustomUI(id.get(), nullptr));
    EXPECT_TRUE(connect().calls.size() == 1) << "only the activating call reached the object";

    struct Case {
        const char* label;
        BSTR id;
        HRESULT managed;
        std::vector<TracedStep> steps;
    };
    // An empty BSTR is not a null one: the trace shows an empty detail for it and "(null)" for a
    // null pointer.
    UniqueBstr empty(SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE(""))));
    const OLECHAR withNul[] = {'a', 0, 'b'};
    // SysAllocStringLen copies all three units, while SysAllocString would stop after the "a". The
    // trace then shows the NUL as the visible symbol U+2400.
    UniqueBstr embedded(SysAllocStringLen(withNul, 3));
    // The rows borrow their BSTRs from the UniqueBstr objects above, which therefore have to
    // outlive the loop.
    const std::vector<Case> cases = {
        {"named ribbon",
         id.get(),
         S_OK,
         {{"INFO", "get_custom_ui", "Microsoft.Excel.Workbook", "0x00000000"},
          {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000000"}}},
        {"null id",
         nullptr,
         S_OK,
         {{"INFO", "get_custom_ui", "(null)", "0x00000000"},
          {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000000"}}},
        {"empty id",
         empty.get(),
         S_FALSE,
         {{"INFO", "get_custom_ui", "", "0x00000000"},
          {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000001"}}},
        {"embedded NUL kept by length",
         embedded.get(),
         S_OK,
         {{"INFO", "get_custom_ui", "a\u2400b", "0x00000000"},
          {"SUCCESS", "get_custom_ui", "Managed ribbon XML returned successfully.", "0x00000000"}}},
        {"managed failure",
         id.get(),
         E_FAIL,
         {{"INFO", "get_custom_ui", "Microsoft.Excel.Workbook", "0x00000000"},
          {"ERROR", "get_custom_ui", "Managed GetCustomUI returned failure.", "0x80004005"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        connect().results["GetCustomUI"] = c.managed;
        // A new holder in each round, so the XML of one case is freed before the next call fills
        // another.
        UniqueBstr xml;
        EXPECT_EQ(c.managed, ribbon()->GetCustomUI(c.id, xml.put()));
        EXPECT_EQ(c.id, connect().lastRibbonId) << "the very same BSTR reaches the Connect object";
        // Checked for the failing case too: the shim does not discard what the Connect object
        // wrote, even when it returns E_FAIL.
        EXPECT_EQ("<customUI/>", ToUtf8(reinterpret_cast<const WChar*>(xml.get())))
            << "the XML goes to the caller as made";
        EXPECT_EQ(c.steps, Steps());
    }
}

TEST_F(ForwardingTest, DispatchMembers) {
    UINT count = 7;
    // The null check comes first and writes no row, as the empty trace further down confirms.
    EXPECT_EQ(E_POINTER, addin_->GetTypeInfoCount(nullptr));
    EXPECT_EQ(S_OK, addin_->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    // The address is compared, which proves that the Connect object writes straight into the
    // caller's variable.
    EXPECT_EQ(&count, connect().lastDispatchArgument);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(S_OK, ribbon()->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(&info, connect().lastDispatchArgument);
    EXPECT_TRUE(Steps().empty()) << "successful type-info calls are not traced";

    connect().results["GetTypeInfoCount"] = E_NOTIMPL;
    connect().results["GetTypeInfo"] = static_cast<HRESULT>(0x8002802B);
    // The faces are swapped compared with the first half, so both methods are tried through both
    // interfaces.
    EXPECT_EQ(E_NOTIMPL, ribbon()->GetTypeInfoCount(&count));
    EXPECT_EQ(static_cast<HRESULT>(0x8002802B), addin_->GetTypeInfo(0, 0, &info));
    EXPECT_EQ((std::vector<TracedStep>{
                  {"ERROR", "idispatch_gettypeinfocount", "Managed IDispatch GetTypeInfoCount failed.", "0x80004001"},
                  {"ERROR", "idispatch_gettypeinfo", "Managed IDispatch GetTypeInfo failed.", "0x8002802B"}}),
              Steps());
}

TEST_F(ForwardingTest, NameLookupTracesTheNamesTwiceOnFailure) {
    OLECHAR a[] = {'A', 0};
    OLECHAR b[] = {'B', 0};
    LPOLESTR names[] = {a, b};
    DISPID ids[2] = {};
    EXPECT_EQ(S_OK, ribbon()->GetIDsOfNames(IID_NULL, names, 2, 0, ids));
    EXPECT_EQ(101, ids[1]);
    // The array itself is passed on, not a copy that was made for the trace.
    EXPECT_EQ(names, connect().lastDispatchArgument);
    connect().results["GetIDsOfNames"] = DISP_E_UNKNOWNNAME;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, addin_->GetIDsOfNames(IID_NULL, names, 2, 0, ids));
    // The first row belongs to the successful call. The failing call adds two, since the names are
    // written before the call and again with the error code.
    EXPECT_EQ((std::vector<TracedStep>{{"INFO", "idispatch_getids", "A,B", "0x00000000"},
                                       {"INFO", "idispatch_getids", "A,B", "0x00000000"},
                                       {"ERROR", "idispatch_getids", "A,B", "0x80020006"}}),
              Steps());
}

TEST_F(ForwardingTest, InvokeFailureCarriesTheDescriptionOnlyForDispatchExceptions) {
    // The fake offers the description for the whole test; what varies is whether the shim may use
    // it.
    connect().invokeDescription = WIDE("boom");
    DISPPARAMS params{};
    struct Case {
        const char* label;
        HRESULT managed;
        bool withExcepInfo;
        std::string detail;
    };
    // Only the first row has both DISP_E_EXCEPTION and a structure to read, so only there is " ::
    // boom" appended. DISPATCH_METHOD is 1, hence flags=0x0001.
    const Case cases[] = {
        {"exception with description", DISP_E_EXCEPTION, true, "Invoke dispid=3 flags=0x0001 :: boom"},
        {"exception without EXCEPINFO", DISP_E_EXCEPTION, false, "Invoke dispid=3 flags=0x0001"},
        {"other failure", E_FAIL, true, "Invoke dispid=3 flags=0x0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        connect().results["Invoke"] = c.managed;
        // Zeroed in each round, so the description freed at the end is either null, which
        // SysFreeString accepts, or one filled in by this call.
        EXCEPINFO excep{};
        EXPECT_EQ(c.managed, addin_->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                                            c.withExcepInfo ? &excep : nullptr, nullptr));
        EXPECT_EQ(&params, connect().lastDispatchArgument);
        // The INFO row comes first and the ERROR row second, so index 1 is the detail under test.
        ASSERT_EQ(2u, Steps().size());
        EXPECT_EQ(c.detail, Steps()[1].detail);
        SysFreeString(excep.bstrDescription);  // the caller owns what the Connect object filled in
    }
}

TEST_F(ForwardingTest, InvokeFailureDoesNotReadAnUnfilledExcepInfo) {
    // A caller's uninitialised EXCEPINFO: the description points at freed
    // memory, which the sanitizers would catch if it were read.
    BSTR stale = SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE("stale")));
    SysFreeString(stale);
    EXCEPINFO garbage{};
    garbage.bstrDescription = stale;
    // Any code other than DISP_E_EXCEPTION means that the structure was not filled in, so it must
    // be left alone.
    connect().results["Invoke"] = E_INVALIDARG;
    EXPECT_EQ(E_INVALIDARG, addin_->Invoke(-1, IID_NULL, 0, 0x000C, nullptr, nullptr, &garbage, nullptr));
    EXPECT_EQ((TracedStep{"ERROR", "idispatch_invoke", "Invoke dispid=-1 flags=0x000C", "0x80070057"}), Steps().back());
}

TEST_F(ForwardingTest, SuccessfulInvokeWritesOnlyItsInfoStep) {
    // Success adds no closing row, and null parameters and outputs are accepted and forwarded.
    EXPECT_EQ(S_OK, addin_->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ((std::vector<TracedStep>{{"INFO", "idispatch_invoke", "Invoke dispid=3 flags=0x0001", "0x00000000"}}),
              Steps());
}

// Derives from ShimTest directly, because the set-up of ForwardingTest requires an activation that
// succeeds.
class FailedActivationForwardingTest : public ShimTest {};

TEST_F(FailedActivationForwardingTest, EveryCallReturnsTheActivationCodeAndClearsItsOutput) {
    const HRESULT code = static_cast<HRESULT>(0x80131700);
    runtime().FailWith(ActivationStep::Exception, code, WIDE("no runtime"));
    ComPtr<IDTExtensibility2> addin = CreateShim();
    auto* shim = static_cast<ShimAddin*>(addin.get());
    // Removes the three creation steps, leaving the trace to the attempts that follow.
    DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));

    // Outputs start with non-null or non-zero junk, so that a shim that left them untouched would
    // be noticed.
    BSTR xml = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(code, shim->RibbonFace()->GetCustomUI(nullptr, &xml));
    EXPECT_EQ(nullptr, xml);
    UINT count = 9;
    EXPECT_EQ(code, shim->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x2);
    EXPECT_EQ(code, shim->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info) << "a caller reading it after the failure sees none";
    EXPECT_EQ(code, shim->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr));
    EXPECT_EQ(code, shim->Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr));
    // The error row of OnBeginShutdown is not expected: it stands for a failing managed call, and
    // here none was made.
    EXPECT_EQ(code, addin->OnBeginShutdown(nullptr));
    EXPECT_EQ(code, shim->TaskPaneFace()->CTPFactoryAvailable(nullptr));

    // Seven attempts, each its three activation steps and nothing of the call.
    std::vector<std::string> expected;
    // Each of the seven calls above tries again, as a failed activation is not remembered: 7 times
    // 3 gives 21 rows.
    for (int i = 0; i < 7; ++i)
        expected.insert(expected.end(),
                        {"INFO managed_load_start", "INFO managed_load_paths", "ERROR managed_load_exception"});
    EXPECT_EQ(expected, StageSequence());
    // The pointer is checked before activation, so these calls return E_POINTER instead of the
    // activation code, and the count stays at 21.
    EXPECT_EQ(E_POINTER, shim->GetTypeInfoCount(nullptr));
    EXPECT_EQ(E_POINTER, shim->RibbonFace()->GetCustomUI(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, shim->GetTypeInfo(0, 0, nullptr));
    EXPECT_EQ(21u, Steps().size()) << "a refused pointer starts no attempt";
}

}  // namespace

}  // namespace kestrane
