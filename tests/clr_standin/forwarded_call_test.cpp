// Every forwarded method with each kind of argument it takes, through the
// real Kestrane.dll's vtables (on x86 the stdcall ones) into the stand-in's
// Connect: each argument arrives in its own position with its own value,
// through the interface the shim holds for it, and the Connect's result comes
// back unchanged. Every position gets a value no other position has, so a
// wrong slot, a shifted argument or a wrong calling convention shows.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

namespace {

// The shim as Office holds it: both faces.
struct Shim {
    // Both pointers are borrowed from the test's ComPtrs, so a Shim is of use only while those
    // live.
    IDTExtensibility2* primary;
    IRibbonExtensibility* ribbon;
    // The face a dispatch call goes through.
    IDispatch* Dispatch(bool throughRibbon) const {
        // Both interfaces derive from IDispatch, so each pointer converts to an IDispatch of its
        // own. The conversion chosen here decides whose vtable entries the call goes through.
        return throughRibbon ? static_cast<IDispatch*>(ribbon) : static_cast<IDispatch*>(primary);
    }
};

// What one call must show: its result, the Connect method it reached and the
// arguments that method journaled.
struct Expectation {
    // What the caller received. The test compares it with the result the Connect journaled, not
    // with a literal.
    HRESULT returned;
    std::string call;
    // Only the keys listed here are compared, so a field left out of the map goes unchecked.
    std::map<std::string, std::string> fields;
    // For checks that need the call's local variables, which are gone by the time the test body
    // looks. Empty means nothing was wrong.
    std::string problem = {};  // what the caller saw that it should not have, if anything
};

struct ForwardedCall {
    std::string name;
    // Spelled as method=HRESULT. 0x00000002 has the top bit clear and is a success other than
    // S_OK, while 0x80047001 has it set and is a failure. A shim that turned either into a
    // standard code would return something other than what the Connect journaled.
    std::wstring scriptedResults;  // the Connect's scripted results while the call runs
    // Makes the call and describes it in one go, because the expected texts contain addresses of
    // the callable's own locals.
    std::function<Expectation(const Shim&)> call;
};

// Values no other argument position has.
constexpr LCID kLcid = 0x00000C0A;

std::map<std::string, std::string> CustomFields(SAFEARRAY** custom) {
    // Two levels are recorded: the address of the caller's pointer, and below it the array that
    // pointer leads to. A shim passing a pointer variable of its own would match on the second but
    // not on the first.
    std::map<std::string, std::string> fields{{"custom", Ptr(custom)}};
    if (custom != nullptr) fields["*custom"] = Ptr(*custom);
    return fields;
}

std::map<std::string, std::string> With(std::map<std::string, std::string> fields,
                                        const std::map<std::string, std::string>& more) {
    // insert keeps an existing entry, so if both maps had the same key the value from fields would
    // win.
    fields.insert(more.begin(), more.end());
    return fields;
}

// Office's objects and custom array, alive for the whole program.
FakeOfficeObject g_application(L"Microsoft Word");
FakeOfficeObject g_comAddIn(L"Kestrane.DOCXCOM.Addin");
// The array has no elements, since the calls compare its address and not its contents.
SAFEARRAY* g_customArray = SafeArrayCreateVector(VT_VARIANT, 0, 0);

std::vector<ForwardedCall> ForwardedCalls() {
    // Static because the callables keep its address and run after this function has returned. An
    // ordinary local would leave them with a dangling pointer.
    static SAFEARRAY* custom = g_customArray;
    SAFEARRAY** withCustom = &custom;
    // Converted once here, so the pointer passed to the shim and the one spelled in the
    // expectation are the same IDispatch address.
    IDispatch* application = &g_application;
    IDispatch* comAddIn = &g_comAddIn;
    std::vector<ForwardedCall> calls = {
        {"OnConnectionWithOfficeObjectsAfterStartup", L"OnConnection=0x00000002",
         [=](const Shim& shim) {
             // Braced initializers are evaluated from left to right, so the call is made before
             // the expected fields are built. The rows that read output variables inside the
             // braces depend on this order.
             return Expectation{shim.primary->OnConnection(application, 0, comAddIn, withCustom),
                                "extensibility.OnConnection",
                                With(CustomFields(withCustom),
                                     {{"application", Ptr(application)}, {"mode", "0"}, {"addInInst", Ptr(comAddIn)}})};
         }},
        {"OnConnectionWithNothingFromTheCommandLine", L"OnConnection=0x80047001",
         [=](const Shim& shim) {
             // Mode 3 is the command line start. With both objects and the array null, the nonzero
             // mode shows whether its position has shifted.
             return Expectation{shim.primary->OnConnection(nullptr, 3, nullptr, nullptr),
                                "extensibility.OnConnection",
                                {{"application", "@null"}, {"mode", "3"}, {"addInInst", "@null"}, {"custom", "@null"}}};
         }},
        {"OnConnectionExternal", L"OnConnection=0x00000000",
         [=](const Shim& shim) {
             // The two objects trade places compared with the first row, so swapped or fixed
             // positions in the shim cannot satisfy both rows.
             return Expectation{shim.primary->OnConnection(comAddIn, 2, application, withCustom),
                                "extensibility.OnConnection",
                                With(CustomFields(withCustom),
                                     {{"application", Ptr(comAddIn)}, {"mode", "2"}, {"addInInst", Ptr(application)}})};
         }},
        {"OnDisconnectionUserClosed", L"OnDisconnection=0x00000003",
         [=](const Shim& shim) {
             return Expectation{shim.primary->OnDisconnection(1, withCustom), "extensibility.OnDisconnection",
                                With(CustomFields(withCustom), {{"mode", "1"}})};
         }},
        {"OnDisconnectionHostShutdownWithoutCustom", L"OnDisconnection=0x80047001",
         [=](const Shim& shim) {
             return Expectation{shim.primary->OnDisconnection(0, nullptr),
                                "extensibility.OnDisconnection",
                                {{"mode", "0"}, {"custom", "@null"}}};
         }},
    };
    // The three methods that take the custom array alone, with and without it.
    struct CustomOnly {
        const char* name;
        const char* method;
        // The calling convention is part of the pointer's type, which matters on x86. Calling
        // through it still goes through the vtable, because the methods are virtual.
        HRESULT (STDMETHODCALLTYPE IDTExtensibility2::*call)(SAFEARRAY**);
    };
    const CustomOnly customOnly[] = {{"OnAddInsUpdate", "OnAddInsUpdate", &IDTExtensibility2::OnAddInsUpdate},
                                     {"OnStartupComplete", "OnStartupComplete", &IDTExtensibility2::OnStartupComplete},
                                     {"OnBeginShutdown", "OnBeginShutdown", &IDTExtensibility2::OnBeginShutdown}};
    for (const CustomOnly& method : customOnly) {
        for (bool given : {true, false}) {
            // Null in the second pass, where CustomFields then expects only custom=@null and does
            // not look behind the pointer.
            SAFEARRAY** argument = given ? withCustom : nullptr;
            const auto call = method.call;
            // Widened character by character below, which works because the method names are plain
            // ASCII.
            const std::string methodName = method.method;
            // For OnBeginShutdown without the array, this gives the test name
            // OnBeginShutdownWithoutCustom and the script OnBeginShutdown=0x80047001.
            calls.push_back(
                {std::string(method.name) + (given ? "WithCustom" : "WithoutCustom"),
                 std::wstring(methodName.begin(), methodName.end()) + (given ? L"=0x00000004" : L"=0x80047001"),
                 [=](const Shim& shim) {
                     return Expectation{(shim.primary->*call)(argument), "extensibility." + methodName,
                                        CustomFields(argument)};
                 }});
        }
    }

    // GetCustomUI with a ribbon id, none and an empty one.
    calls.push_back({"GetCustomUIForADocument", L"", [](const Shim& shim) {
                         BSTR id = SysAllocString(L"Microsoft.Word.Document");
                         BSTR xml = nullptr;
                         // The id's address is expected along with its text, so the caller's own
                         // BSTR has to arrive and not a copy of it.
                         Expectation expected{shim.ribbon->GetCustomUI(id, &xml),
                                              "ribbon.GetCustomUI",
                                              {{"ribbonId", Ptr(id) + QuotedText(L"Microsoft.Word.Document")},
                                               {"ribbonXml", Ptr(&xml)}}};
                         // Added after the call because the address and text exist only then, and
                         // a null result has no text to spell. SysStringLen gives the stored
                         // length, so embedded NULs would be included.
                         if (xml != nullptr)
                             expected.fields["out.xml"] = Ptr(xml) + QuotedText(std::wstring(xml, SysStringLen(xml)));
                         // The returned string belongs to the caller and is freed only after its
                         // address and text have been turned into the expectation.
                         SysFreeString(xml);
                         SysFreeString(id);
                         return expected;
                     }});
    calls.push_back({"GetCustomUIWithoutRibbonId", L"GetCustomUI=0x80047001", [](const Shim& shim) {
                         // A made-up address that is compared but not dereferenced or freed. The
                         // scripted result is a failure, and the pointer must still come back
                         // null.
                         BSTR xml = reinterpret_cast<BSTR>(static_cast<uintptr_t>(0x1234));
                         const HRESULT hr = shim.ribbon->GetCustomUI(nullptr, &xml);
                         return Expectation{hr,
                                            "ribbon.GetCustomUI",
                                            {{"ribbonId", "@null"}, {"ribbonXml", Ptr(&xml)}},
                                            xml == nullptr ? "" : "the shim did not clear *ribbonXml first"};
                     }});
    calls.push_back({"GetCustomUIWithAnEmptyRibbonId", L"GetCustomUI=0x00000005", [](const Shim& shim) {
                         // Allocates a real BSTR of length zero. Its pointer is not null, so the
                         // journal must show an address followed by empty quotes, unlike the @null
                         // of the row before.
                         BSTR empty = SysAllocStringLen(nullptr, 0);
                         BSTR xml = nullptr;
                         Expectation expected{shim.ribbon->GetCustomUI(empty, &xml),
                                              "ribbon.GetCustomUI",
                                              {{"ribbonId", Ptr(empty) + "\"\""}, {"ribbonXml", Ptr(&xml)}}};
                         SysFreeString(empty);
                         return expected;
                     }});

    // The four IDispatch members, each through both faces.
    for (bool throughRibbon : {false, true}) {
        // Keeps the names of the two passes apart, for example
        // GetTypeInfoCountThroughThePrimaryFace and GetTypeInfoCountThroughTheRibbonFace. Test
        // names must be unique.
        const std::string face = throughRibbon ? "ThroughTheRibbonFace" : "ThroughThePrimaryFace";
        // May capture by reference because it is used only within this pass of the loop. The
        // callables handed to it run much later, so they copy throughRibbon instead.
        auto add = [&](const char* name, const wchar_t* results, std::function<Expectation(const Shim&)> call) {
            calls.push_back({name + face, results, std::move(call)});
        };
        add("GetTypeInfoCount", L"GetTypeInfoCount=0x00000006", [=](const Shim& shim) {
            // 77 must still be there afterwards, which shows that nothing on the way filled in a
            // count of its own.
            UINT count = 77;
            const HRESULT hr = shim.Dispatch(throughRibbon)->GetTypeInfoCount(&count);
            return Expectation{hr,
                               "dispatch.GetTypeInfoCount",
                               {{"pctinfo", Ptr(&count)}},
                               count == 77 ? "" : "the count was changed on the way"};
        });
        add("GetTypeInfoOfTheCallbacks", L"", [=](const Shim& shim) {
            ITypeInfo* typeInfo = nullptr;
            const HRESULT hr = shim.Dispatch(throughRibbon)->GetTypeInfo(0, kLcid, &typeInfo);
            Expectation expected{
                hr,
                "dispatch.GetTypeInfo",
                {{"index", "0"}, {"lcid", Hex(kLcid)}, {"ppTInfo", Ptr(&typeInfo)}, {"out.typeInfo", Ptr(typeInfo)}}};
            if (typeInfo != nullptr) {
                // The Connect's own type information, usable as it came.
                MEMBERID id = 0;
                // An array and not a literal, because GetIDsOfNames takes pointers to writable
                // characters. Type library names ignore case, so the lowercase spelling must still
                // resolve to kUpdateId.
                OLECHAR name[] = L"update";
                LPOLESTR names[] = {name};
                if (typeInfo->GetIDsOfNames(names, 1, &id) != S_OK || id != kUpdateId)
                    expected.problem = "the type information does not resolve Update";
                // Gives back the reference that GetTypeInfo handed to the caller.
                typeInfo->Release();
            }
            return expected;
        });
        add("GetIDsOfNamesOfAMethodAndAnArgument", L"", [=](const Shim& shim) {
            OLECHAR method[] = L"describe";
            OLECHAR argument[] = L"Update";
            LPOLESTR names[] = {method, argument};
            // The expectation reads this array after the call, so the caller's ids are compared
            // with those the Connect journaled. 55 and 66 would remain visible if nothing were
            // written back.
            DISPID ids[2] = {55, 66};
            const HRESULT hr = shim.Dispatch(throughRibbon)->GetIDsOfNames(IID_NULL, names, 2, kLcid, ids);
            return Expectation{hr,
                               "dispatch.GetIDsOfNames",
                               {{"riid", Ptr(&IID_NULL) + GuidString(IID_NULL)},
                                {"names", Ptr(names) + "[\"describe\",\"Update\"]"},
                                {"count", "2"},
                                {"lcid", Hex(kLcid)},
                                {"ids", Ptr(ids)},
                                {"out.ids", "[" + std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "]"}}};
        });
        add("GetIDsOfNamesWithAnotherInterfaceAndNoArrays", L"", [=](const Shim& shim) {
            // A count of 2 with null arrays: the shim has to pass the pointers on without reading
            // names or writing ids. The interface id differs from the IID_NULL of the row above,
            // so a hardwired one would show.
            return Expectation{shim.Dispatch(throughRibbon)->GetIDsOfNames(IID_IDispatch, nullptr, 2, 0x0411, nullptr),
                               "dispatch.GetIDsOfNames",
                               {{"riid", Ptr(&IID_IDispatch) + GuidString(IID_IDispatch)},
                                {"names", "@null[]"},
                                {"count", "2"},
                                {"lcid", "0x00000411"},
                                {"ids", "@null"}}};
        });
        add("InvokeAPropertyTheConnectLacks", L"", [=](const Shim& shim) {
            // Zeroed, so rgvarg is null and both counts are 0, as the fields below expect.
            DISPPARAMS none{};
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO exception{};
            UINT argumentError = 5;
            // DISPID_VALUE is 0 and DISPATCH_PROPERTYGET is 2, which the journal spells as dispid
            // 0 and flags 0x00000002.
            const HRESULT hr = shim.Dispatch(throughRibbon)
                                   ->Invoke(DISPID_VALUE, IID_NULL, kLcid, DISPATCH_PROPERTYGET, &none, &result,
                                            &exception, &argumentError);
            return Expectation{hr,
                               "dispatch.Invoke",
                               {{"dispid", "0"},
                                {"riid", Ptr(&IID_NULL) + GuidString(IID_NULL)},
                                {"lcid", Hex(kLcid)},
                                {"flags", "0x00000002"},
                                {"params", Ptr(&none)},
                                {"rgvarg", "@null"},
                                {"args", "0"},
                                {"named", "0"},
                                {"result", Ptr(&result)},
                                {"excepinfo", Ptr(&exception)},
                                {"argerr", Ptr(&argumentError)},
                                {"out.result", "VT_EMPTY"}}};
        });
        add("InvokeWithEveryPointerNullAndEveryFlag", L"Invoke=0x80047001", [=](const Shim& shim) {
            // The flags are an unsigned 16-bit value, so 0xFFFF must widen to 0x0000FFFF. Sign
            // extension would give 0xFFFFFFFF. With params null there are no argument fields to
            // expect.
            return Expectation{shim.Dispatch(throughRibbon)
                                   ->Invoke(-1, IID_IDispatch, 0xFFFFFFFF, 0xFFFF, nullptr, nullptr, nullptr, nullptr),
                               "dispatch.Invoke",
                               {{"dispid", "-1"},
                                {"riid", Ptr(&IID_IDispatch) + GuidString(IID_IDispatch)},
                                {"lcid", "0xFFFFFFFF"},
                                {"flags", "0x0000FFFF"},
                                {"params", "@null"},
                                {"result", "@null"},
                                {"excepinfo", "@null"},
                                {"argerr", "@null"}}};
        });
        add("InvokeWhoseArgumentIsRejected", L"", [=](const Shim& shim) {
            VARIANT arguments[2];
            VariantInit(&arguments[0]);
            VariantInit(&arguments[1]);
            // A 4-byte integer beside an 8-byte double. Neither kind owns memory, so no
            // VariantClear is needed.
            arguments[0].vt = VT_I4;
            arguments[0].lVal = 1234567;
            arguments[1].vt = VT_R8;
            arguments[1].dblVal = 2.5;
            DISPPARAMS params{arguments, nullptr, 2, 0};
            // 9 lies outside the two arguments, so the 0 expected back has to have been written
            // during the call.
            UINT argumentError = 9;
            const HRESULT hr =
                shim.Dispatch(throughRibbon)
                    ->Invoke(kRejectId, IID_NULL, 0x0410, DISPATCH_METHOD, &params, nullptr, nullptr, &argumentError);
            return Expectation{hr,
                               "dispatch.Invoke",
                               {{"dispid", std::to_string(kRejectId)},
                                {"lcid", "0x00000410"},
                                {"flags", "0x00000001"},
                                {"params", Ptr(&params)},
                                {"rgvarg", Ptr(arguments)},
                                {"args", "2"},
                                {"arg0", "VT_I4:1234567"},
                                {"arg1", "VT_R8:2.5"},
                                {"result", "@null"},
                                {"excepinfo", "@null"},
                                {"argerr", Ptr(&argumentError)},
                                {"out.argerr", "0"}},
                               argumentError == 0 ? "" : "the rejected argument's index did not come back"};
        });
    }
    return calls;
}

// Makes failure messages print the case's name where GoogleTest would otherwise dump the object's
// bytes.
void PrintTo(const ForwardedCall& call, std::ostream* out) { *out << call.name; }

class ForwardedCallTest : public StandinTest, public ::testing::WithParamInterface<ForwardedCall> {};

TEST_P(ForwardedCallTest, ArrivesWithEveryArgumentInPlaceAndItsResultComesBack) {
    ComPtr<IDTExtensibility2> primary = module().CreateAddin(kWord);
    ASSERT_TRUE(primary);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, primary->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    // Activated by a call of its own, so the call under test is forwarded alone.
    ASSERT_EQ(S_OK, primary->OnStartupComplete(nullptr));
    // Counts the lines written so far, so those of the activation are skipped. With 4 lines before
    // and 6 after, only indexes 4 and 5 are examined.
    const size_t before = journal().Lines().size();

    Expectation expected;
    {
        // The inner block limits the script to this one call and ends it before the journal is
        // read.
        ScopedVariable results(KESTRANE_STANDIN_RESULTS_VARIABLE, GetParam().scriptedResults);
        expected = GetParam().call(Shim{primary.get(), ribbon.get()});
    }
    EXPECT_EQ("", expected.problem);

    const std::vector<JournalLine> lines = journal().Lines();
    std::vector<JournalLine> reached;
    for (size_t i = before; i < lines.size(); ++i) {
        // Searching backwards from position 0 can match only at the start, so this accepts any
        // source that begins with connect.
        if (lines[i].source.rfind("connect", 0) == 0) reached.push_back(lines[i]);
    }
    // Must stop the test on failure, because reached[0] below needs at least one element. A count
    // of 2 would mean the shim forwarded the call twice.
    ASSERT_EQ(1u, reached.size()) << "exactly one call reaches the Connect: " << ::testing::PrintToString(reached);
    const JournalLine& line = reached[0];
    EXPECT_EQ(expected.call, line.call);
    EXPECT_EQ(Hex(expected.returned), line.result) << "the Connect's result is what the caller got";
    for (const auto& [key, value] : expected.fields) EXPECT_EQ(value, line.Field(key)) << key << " in " << line.text;
}

// A null out pointer is the caller's fault, answered by the shim itself:
// nothing is forwarded, through either face.
TEST_F(StandinTest, GetTypeInfoWithoutAnOutPointerIsRefusedAndNotForwarded) {
    ComPtr<IDTExtensibility2> primary = module().CreateAddin(kWord);
    ASSERT_TRUE(primary);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, primary->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    // Activated beforehand, as in the test above, so any connect line after the mark can come only
    // from the two refused calls.
    ASSERT_EQ(S_OK, primary->OnStartupComplete(nullptr));
    const size_t before = journal().Lines().size();
    EXPECT_EQ(E_POINTER, primary->GetTypeInfo(7, 0x0407, nullptr));
    EXPECT_EQ(E_POINTER, ribbon->GetTypeInfo(7, 0x0407, nullptr));
    const std::vector<JournalLine> lines = journal().Lines();
    // Other sources may still write lines, so the journal's length is not compared. rfind returns
    // 0 just for a source starting with connect and npos for the rest.
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_NE(0u, lines[i].source.rfind("connect", 0)) << "reached the Connect: " << lines[i].text;
}

// The generated names hold only letters, as GoogleTest accepts no spaces or punctuation other than
// underscores in them.
INSTANTIATE_TEST_SUITE_P(Standin, ForwardedCallTest, ::testing::ValuesIn(ForwardedCalls()),
                         [](const auto& param) { return param.param.name; });

}  // namespace

}  // namespace kestrane
