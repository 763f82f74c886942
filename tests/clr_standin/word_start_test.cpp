// A typical start of Word against the real Kestrane.dll, with the stand-in
// behind it: every trace step and every result, what each Connect method
// received, and how the shim lets go of the Connect object at the end.

#include <string>
#include <vector>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

namespace {

// These codes appear again as text in the results variable set by the test, so a change here needs
// the same change there.
constexpr HRESULT kAddInsUpdateFailure = static_cast<HRESULT>(0x80040201);
constexpr HRESULT kBeginShutdownFailure = static_cast<HRESULT>(0x8004A001);
constexpr int kConnectModeStartup = 1;          // ext_cm_Startup
constexpr int kDisconnectModeHostShutdown = 0;  // ext_dm_HostShutdown

// Ribbon XML with a NUL inside: everything after it must still arrive.
const std::wstring kRibbonXml(
    L"<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\">\0"
    L"<!-- after a NUL --></customUI>",
    103);

using WordStartTest = StandinTest;

TEST_F(WordStartTest, OfficeReachesTheConnectUnchangedAndTheShimLetsGoOfItInOrder) {
    // The text before the NUL is 71 characters long, so the NUL sits at index 71, and 31 more
    // follow: 71 + 1 + 31 = 103. The length is passed to the constructor because a bare pointer
    // would be read only up to the NUL. These two checks catch an edit of the text that forgets
    // the count.
    ASSERT_EQ(L'\0', kRibbonXml[71]);
    ASSERT_EQ(L'>', kRibbonXml.back());
    // Two failures and S_FALSE, a success code other than S_OK, so that a shim which turned
    // results into plain success or a general failure would show.
    ScopedVariable results(KESTRANE_STANDIN_RESULTS_VARIABLE,
                           L"OnAddInsUpdate=0x80040201,OnStartupComplete=0x00000001,OnBeginShutdown=0x8004A001");
    // An environment value ends at its first NUL, so the variable carries a backslash and a zero
    // instead. The text that comes back must have a real NUL in that place.
    ScopedVariable ribbonXml(KESTRANE_STANDIN_RIBBON_VARIABLE,
                             L"<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\">\\0"
                             L"<!-- after a NUL --></customUI>");
    // Release on these objects only counts down and deletes nothing, so they can live on the
    // stack. They must outlast the add-in, which is handed pointers to them.
    FakeOfficeObject application(L"Microsoft Word");
    FakeOfficeObject comAddIn(L"Kestrane.DOCXCOM.Addin");
    // An empty array is enough, since only identity is checked: later lines compare both the
    // address of this variable and the array pointer in it.
    SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    ASSERT_NE(nullptr, custom);
    BSTR ribbonId = SysAllocString(L"Microsoft.Word.Document");
    BSTR xml = nullptr;
    OLECHAR callbackName[] = L"Describe";
    LPOLESTR names[] = {callbackName};
    DISPID callbackId = 0;
    VARIANT clickArgument;
    VariantInit(&clickArgument);
    clickArgument.vt = VT_BSTR;
    clickArgument.bstrVal = SysAllocString(L"kestraneButton");
    // One positional argument and no named ones.
    DISPPARAMS click{&clickArgument, nullptr, 1, 0};
    VARIANT clickResult;
    VariantInit(&clickResult);
    EXCEPINFO clickException{};
    UINT argumentError = 0;

    ComPtr<IDTExtensibility2> addin = module().CreateAddin(kWord);
    ASSERT_TRUE(addin);
    ComPtr<IRibbonExtensibility> ribbon;
    // This is the second reference on the shim, next to the one in addin. The two Release calls
    // further down therefore expect 1 and then 0.
    ASSERT_EQ(S_OK, addin->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));

    // The order of the calls from here on fixes the indexes used on the Connect lines later:
    // OnConnection is 4, OnAddInsUpdate 5, OnStartupComplete 6, GetCustomUI 7, GetIDsOfNames 8,
    // Invoke 9, OnBeginShutdown 10 and OnDisconnection 11.
    EXPECT_EQ(Hex(S_OK), Hex(addin->OnConnection(&application, kConnectModeStartup, &comAddIn, &custom)));
    EXPECT_EQ(Hex(kAddInsUpdateFailure), Hex(addin->OnAddInsUpdate(&custom)));
    EXPECT_EQ(Hex(S_FALSE), Hex(addin->OnStartupComplete(&custom)));
    EXPECT_EQ(Hex(S_OK), Hex(ribbon->GetCustomUI(ribbonId, &xml)));
    EXPECT_EQ(Hex(S_OK), Hex(addin->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &callbackId)));
    EXPECT_EQ(kDescribeId, callbackId);
    EXPECT_EQ(Hex(S_OK), Hex(addin->Invoke(callbackId, IID_NULL, 0x0409, DISPATCH_METHOD, &click, &clickResult,
                                           &clickException, &argumentError)));
    // The failure goes back to the caller, yet the OnDisconnection after it must still reach the
    // Connect.
    EXPECT_EQ(Hex(kBeginShutdownFailure), Hex(addin->OnBeginShutdown(&custom)));
    EXPECT_EQ(Hex(S_OK), Hex(addin->OnDisconnection(kDisconnectModeHostShutdown, &custom)));

    // GetCustomUI's BSTR is the one the Connect made: same pointer, its
    // length prefix right, the text after the NUL kept.
    ASSERT_NE(nullptr, xml);
    // SysStringLen reads the stored length and gives 103, where a count up to the first NUL would
    // give 71.
    EXPECT_EQ(kRibbonXml.size(), SysStringLen(xml));
    EXPECT_EQ(QuotedText(kRibbonXml), QuotedText(std::wstring(xml, SysStringLen(xml))));
    // bstrVal is one member of a union and may be read only once the type is known to be VT_BSTR.
    ASSERT_EQ(VT_BSTR, clickResult.vt);
    EXPECT_EQ(std::wstring(L"kestraneButton"), std::wstring(clickResult.bstrVal));

    // Counted before the first Release, so that ConnectCallsSince later returns just the lines the
    // teardown wrote.
    const size_t beforeRelease = journal().Lines().size();
    // Release is called on the interface itself because the test needs the returned count. The
    // detach after it keeps the ComPtr from releasing the same reference again when it goes out of
    // scope.
    EXPECT_EQ(1u, ribbon->Release()) << "the ribbon face's reference";
    ribbon.detach();
    EXPECT_EQ(0u, addin->Release()) << "Office's last reference";
    addin.detach();

    // Twenty lines in all: sixteen from the Connect, two from the helper and two from the runtime
    // host. The handle is released only after the last Connect face has been let go.
    EXPECT_EQ((std::vector<std::string>{
                  "connect unknown.HandedOut",
                  "helper Activate",
                  "clr ICLRRuntimeHost.ExecuteInDefaultAppDomain",
                  "connect unknown.QueryInterface",
                  "connect unknown.QueryInterface",
                  "connect unknown.QueryInterface",
                  "connect extensibility.OnConnection",
                  "connect extensibility.OnAddInsUpdate",
                  "connect extensibility.OnStartupComplete",
                  "connect ribbon.GetCustomUI",
                  "connect dispatch.GetIDsOfNames",
                  "connect dispatch.Invoke",
                  "connect extensibility.OnBeginShutdown",
                  "connect extensibility.OnDisconnection",
                  "connect ribbon.Release",
                  "connect extensibility.Release",
                  "connect dispatch.Release",
                  "connect unknown.Release",
                  "helper ReleaseHandle",
                  "clr ICLRRuntimeHost.ExecuteInDefaultAppDomain",
              }),
              journal().Calls());

    const std::vector<JournalLine> helper = journal().From("helper");
    ASSERT_EQ(2u, helper.size());
    const JournalLine& activate = helper[0];
    EXPECT_EQ(QuotedText(copy().Folder()), activate.Field("moduleDirectory"));
    EXPECT_EQ(QuotedText(copy().AssemblyPath(kWord)), activate.Field("assemblyPath"));
    EXPECT_EQ(QuotedText(L"KestraneDOCX.Connect"), activate.Field("typeName"));
    EXPECT_EQ("0x00000000", activate.result);
    EXPECT_EQ("0", activate.Field("step"));
    EXPECT_NE("@null", activate.Field("unknown"));
    EXPECT_NE("@null", activate.Field("objectHandle"));
    const JournalLine& releaseHandle = helper[1];
    EXPECT_EQ(activate.Field("objectHandle"), releaseHandle.Field("handle")) << "the handle of this Connect";
    EXPECT_EQ(activate.Field("connect"), releaseHandle.Field("connect"));
    EXPECT_EQ("0x00000000", releaseHandle.result);

    const std::vector<JournalLine> connect = journal().From("connect");
    // Guards the fixed indexes below: one HandedOut, three QueryInterface, eight forwarded calls
    // and four releases make 16.
    ASSERT_EQ(16u, connect.size());
    EXPECT_EQ("1", connect[0].result) << "one reference handed to the shim";
    const char* const faces[] = {"extensibility", "ribbon", "dispatch"};
    const IID* const iids[] = {&kIidDTExtensibility2, &kIidRibbonExtensibility, &IID_IDispatch};
    // The Connect starts with the one reference handed out and gains one for each face asked for,
    // so the counts after the three queries are 2, 3 and 4.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(faces[i]);
        EXPECT_EQ(GuidString(*iids[i]), connect[1 + i].Field("iid"));
        EXPECT_EQ(faces[i], connect[1 + i].Field("out.face"));
        EXPECT_EQ(std::to_string(2 + i), connect[1 + i].Field("refs"));
    }
    // Office's own objects, the same identities; the mode; the custom array as passed.
    const JournalLine& onConnection = connect[4];
    // The cast yields the address of the IDispatch interface, the same pointer OnConnection was
    // given, so a wrapper put in between would show as a different address.
    EXPECT_EQ(Ptr(static_cast<IDispatch*>(&application)), onConnection.Field("application"));
    EXPECT_EQ(Ptr(static_cast<IDispatch*>(&comAddIn)), onConnection.Field("addInInst"));
    EXPECT_EQ(std::to_string(kConnectModeStartup), onConnection.Field("mode"));
    // Both levels are compared: the address of the caller's variable and the array it points to. A
    // copy of either would fail.
    for (int i = 4; i <= 6; ++i) {
        SCOPED_TRACE(connect[i].call);
        EXPECT_EQ(Ptr(&custom), connect[i].Field("custom"));
        EXPECT_EQ(Ptr(custom), connect[i].Field("*custom"));
    }
    EXPECT_EQ(Ptr(&custom), connect[11].Field("custom"));
    EXPECT_EQ(Ptr(custom), connect[11].Field("*custom"));
    EXPECT_EQ(std::to_string(kDisconnectModeHostShutdown), connect[11].Field("mode"));
    const JournalLine& getCustomUI = connect[7];
    // The journal writes the address and then the text, so an equal string in a new BSTR would not
    // pass.
    EXPECT_EQ(Ptr(ribbonId) + QuotedText(L"Microsoft.Word.Document"), getCustomUI.Field("ribbonId"));
    EXPECT_EQ(Ptr(&xml), getCustomUI.Field("ribbonXml"));
    EXPECT_EQ(Ptr(xml) + QuotedText(kRibbonXml), getCustomUI.Field("out.xml"));
    const JournalLine& getIds = connect[8];
    EXPECT_EQ(Ptr(&IID_NULL) + GuidString(IID_NULL), getIds.Field("riid"));
    EXPECT_EQ(Ptr(names) + "[\"Describe\"]", getIds.Field("names"));
    EXPECT_EQ("1", getIds.Field("count"));
    EXPECT_EQ("0x00000409", getIds.Field("lcid"));
    EXPECT_EQ(Ptr(&callbackId), getIds.Field("ids"));
    const JournalLine& invoke = connect[9];
    EXPECT_EQ(std::to_string(kDescribeId), invoke.Field("dispid"));
    EXPECT_EQ("0x00000001", invoke.Field("flags"));
    EXPECT_EQ(Ptr(&click), invoke.Field("params"));
    EXPECT_EQ("VT_BSTR:" + Ptr(clickArgument.bstrVal) + QuotedText(L"kestraneButton"), invoke.Field("arg0"));
    EXPECT_EQ(Ptr(&clickResult), invoke.Field("result"));
    EXPECT_EQ(Ptr(&clickException), invoke.Field("excepinfo"));
    EXPECT_EQ(Ptr(&argumentError), invoke.Field("argerr"));
    // The BSTR the Connect put into the result is the very one the caller now holds, so
    // clickResult must not be cleared before this comparison.
    EXPECT_EQ("VT_BSTR:" + Ptr(clickResult.bstrVal) + QuotedText(L"kestraneButton"), invoke.Field("out.result"));

    // The last release: ribbon, extensibility, dispatch, unknown, then the handle.
    EXPECT_EQ((std::vector<std::string>{"connect ribbon.Release", "connect extensibility.Release",
                                        "connect dispatch.Release", "connect unknown.Release"}),
              ConnectCallsSince(beforeRelease));
    // The count stood at 4 after the queries, and each face gives back one reference: 3, 2, 1, 0.
    EXPECT_EQ("3", connect[12].result);
    EXPECT_EQ("2", connect[13].result);
    EXPECT_EQ("1", connect[14].result);
    EXPECT_EQ("0", connect[15].result) << "the Connect's count is back to 0";

    const std::vector<JournalLine> executions = journal().From("clr");
    // The host's other calls are journalled under the same source, so only the executions of
    // helper methods are picked out.
    std::vector<JournalLine> helperCalls;
    for (const JournalLine& line : executions) {
        if (line.call == "ICLRRuntimeHost.ExecuteInDefaultAppDomain") helperCalls.push_back(line);
    }
    ASSERT_EQ(2u, helperCalls.size());
    for (const JournalLine& call : helperCalls) {
        EXPECT_EQ(QuotedText(copy().HelperPath()), call.Field("assembly"));
        EXPECT_EQ(QuotedText(L"Kestrane.Activation.ManagedActivation"), call.Field("type"));
        // The result tells whether the runtime could run the method, and the returned field is the
        // value the method itself gave back. Either can fail without the other.
        EXPECT_EQ("0x00000000", call.result);
        EXPECT_EQ("0x00000000", call.Field("returned"));
    }
    EXPECT_EQ(QuotedText(L"Activate"), helperCalls[0].Field("method"));
    EXPECT_EQ(QuotedText(L"ReleaseHandle"), helperCalls[1].Field("method"));
    // Both addresses as the helper parses them: lowercase hexadecimal digits, no prefix, no padding.
    EXPECT_EQ(activate.Field("record"), AddressArgument(helperCalls[0].Field("argument")));
    EXPECT_EQ(activate.Field("objectHandle"), AddressArgument(helperCalls[1].Field("argument")));

    const std::wstring assembly = copy().AssemblyPath(kWord);
    // The whole trace is compared, so an extra step fails as well. OnAddInsUpdate and
    // OnStartupComplete leave none, whatever they return, while OnBeginShutdown leaves one here
    // because it failed.
    EXPECT_EQ((std::vector<Step>{
                  {L"INFO", L"dll_get_class_object", kWord.clsidText, S_OK},
                  {L"INFO", L"class_factory_create_instance", L"Creating native shim COM instance.", S_OK},
                  {L"INFO", L"shim_ctor", L"Native shim object constructed.", S_OK},
                  {L"INFO", L"managed_load_start", L"Beginning managed add-in activation.", S_OK},
                  {L"INFO", L"managed_load_paths", assembly, S_OK},
                  {L"SUCCESS", L"managed_load_complete", L"KestraneDOCX.Connect", S_OK},
                  {L"INFO", L"on_connection", L"Forwarding OnConnection to managed Connect.", S_OK},
                  {L"SUCCESS", L"on_connection", L"Managed OnConnection completed.", S_OK},
                  {L"INFO", L"get_custom_ui", L"Microsoft.Word.Document", S_OK},
                  {L"SUCCESS", L"get_custom_ui", L"Managed ribbon XML returned successfully.", S_OK},
                  {L"INFO", L"idispatch_getids", L"Describe", S_OK},
                  {L"INFO", L"idispatch_invoke", L"Invoke dispid=1 flags=0x0001", S_OK},
                  {L"ERROR", L"on_begin_shutdown", L"Managed OnBeginShutdown returned failure.", kBeginShutdownFailure},
                  {L"INFO", L"on_disconnection", L"Forwarding OnDisconnection to managed Connect.", S_OK},
              }),
              TraceSteps(kWord));

    // References() already subtracts the owner's own reference, so 0 means that each AddRef was
    // matched by a Release.
    EXPECT_EQ(0, application.References()) << "the shim keeps no reference on Office's objects";
    EXPECT_EQ(0, comAddIn.References());
    EXPECT_EQ(Hex(S_OK), Hex(module().CanUnloadNow()));

    // The result and the ribbon XML belong to the caller, as do the strings made at the top. They
    // are freed last because the checks above still read their pointers.
    VariantClear(&clickArgument);
    VariantClear(&clickResult);
    SysFreeString(xml);
    SysFreeString(ribbonId);
    SafeArrayDestroy(custom);
}

}  // namespace

}  // namespace kestrane
