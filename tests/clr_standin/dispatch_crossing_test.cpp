// A native caller's ribbon callbacks with the argument kinds script hosts and
// Mono's Invoke do not pass (dates, VARIANTs by reference, arrays, named
// arguments, objects), through the real Kestrane.dll: the Connect sees the
// caller's own DISPPARAMS, every argument exactly as marshalled, and what it
// writes back (results, by-reference values, EXCEPINFO, the rejected
// argument's index) reaches the caller unchanged.

#include <functional>
#include <string>
#include <vector>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

namespace {

// Sends a table of Invoke calls through the add-in's ribbon interface and compares what the caller
// holds, what the Connect journaled and what the trace recorded. Each row fills a fresh Call, the
// one test body makes the call and checks what all rows share, and then the row's own functions
// check arguments and outputs. Addresses are compared as well as values, so the Call must stay in
// place, with its outputs unreleased, until the last check has run.
constexpr LCID kLcid = 0x0409;

// One Invoke's arguments and outputs, owned by the caller.
struct Call {
    Call() {
        // A VARIANT has no constructor, so without this the destructor would pass random type tags
        // to VariantClear.
        for (VARIANT& argument : arguments) VariantInit(&argument);
        VariantInit(&referenced);
        VariantInit(&result);
    }
    ~Call() {
        // VariantClear frees the strings, arrays and object references the arguments own, but
        // leaves the target of a by-reference argument alone. That is why referenced is cleared
        // separately.
        for (VARIANT& argument : arguments) VariantClear(&argument);
        VariantClear(&referenced);
        VariantClear(&result);
        // After Invoke the exception strings belong to the caller. Rows that raise nothing leave
        // them null, which SysFreeString accepts.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    // A copy would free the same strings and arrays twice, and its params would still point into
    // the original's arguments.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    VARIANT arguments[3];
    VARIANT referenced;  // what a by-reference argument points at
    LONG referencedLong = 0;
    DISPID named[1] = {0};
    // Points into this same object and starts with a count of 0, so a row has to set cArgs itself
    // or its arguments go unseen.
    DISPPARAMS params{arguments, nullptr, 0, 0};
    VARIANT result;
    EXCEPINFO exception{};
    // No index into three arguments can be 99, so an untouched value can be told from a reported
    // index of 0.
    UINT argumentError = 99;
    // Members are destroyed after the destructor body, so this object still exists when
    // VariantClear releases an argument's reference to it.
    FakeOfficeObject control{L"Ribbon control"};
};

SAFEARRAY* LongArray(std::initializer_list<LONG> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    LONG index = 0;
    for (LONG value : values) {
        // For VT_I4 the element is passed by address, whereas TextArray below passes the BSTR
        // itself, as SafeArrayPutElement requires for strings.
        SafeArrayPutElement(array, &index, &value);
        ++index;
    }
    return array;
}

SAFEARRAY* TextArray(LONG lowerBound, std::initializer_list<const wchar_t*> values) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, lowerBound, static_cast<ULONG>(values.size()));
    // Indexes count from the array's own lower bound: two texts with lower bound 1 go to 1 and 2.
    LONG index = lowerBound;
    for (const wchar_t* value : values) {
        BSTR text = SysAllocString(value);
        SafeArrayPutElement(array, &index, text);  // copies the string
        SysFreeString(text);
        ++index;
    }
    return array;
}

// The journal's spelling of a one-dimensional array's elements.
std::string BstrElements(SAFEARRAY* array) {
    std::string text = "(";
    BSTR* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    // The raw data is indexed from zero whatever the lower bound is, so an array with bounds
    // [1..2] is read as data[0] and data[1].
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        if (i > 0) text += ",";
        // Includes each string's address, so an array that was copied on its way to the Connect
        // would not match even with equal texts.
        text += Ptr(data[i]) + QuotedText(data[i]);
    }
    SafeArrayUnaccessData(array);
    return text + ")";
}

struct Crossing {
    const char* name;
    DISPID dispid;
    WORD flags;
    // Gets a Call whose VARIANTs are empty. What it allocates into an argument is freed by the
    // Call's destructor.
    std::function<void(Call&)> build;
    // A negative value also makes the test expect an ERROR step in the trace.
    HRESULT returned;
    // The arguments as the Connect must have seen them ("argN" and "namedIdN").
    std::function<std::vector<std::pair<std::string, std::string>>(const Call&)> arrived;
    // What the caller finds afterwards.
    std::function<void(const Call&, const JournalLine&)> afterwards;
};

const Crossing kCrossings[] = {
    {"DateVariantByReferenceAndArray", kUpdateId, DISPATCH_METHOD,
     [](Call& call) {
         // Script order: Update(date, variant by reference, array); rgvarg holds them last first.
         call.arguments[2].vt = VT_DATE;
         call.arguments[2].date = 45285.75;  // 2023-12-24 18:00
         call.referenced.vt = VT_I4;
         call.referenced.lVal = 7;
         call.arguments[1].vt = VT_BYREF | VT_VARIANT;
         // Points at a sibling member, so the Connect can replace the caller's value through it.
         call.arguments[1].pvarVal = &call.referenced;
         call.arguments[0].vt = VT_ARRAY | VT_I4;
         call.arguments[0].parray = LongArray({1, 2, 3});
         call.params.cArgs = 3;
     },
     S_OK,
     [](const Call& call) {
         // This runs after Invoke, when referenced already holds the Connect's text. The 7 it held
         // on arrival therefore has to be a literal here.
         return std::vector<std::pair<std::string, std::string>>{
             {"arg0", "VT_ARRAY|VT_I4:" + Ptr(call.arguments[0].parray) + "{dims=1 [0..2]}(1,2,3)"},
             {"arg1", "VT_BYREF|VT_VARIANT:" + Ptr(&call.referenced) + "->{VT_I4:7}"},
             {"arg2", "VT_DATE:45285.75"}};
     },
     [](const Call& call, const JournalLine& line) {
         // The Connect wrote through the caller's own VARIANT.
         ASSERT_EQ(VT_BSTR, call.referenced.vt);
         // The type is asserted first because bstrVal shares its storage with the other value
         // kinds and means nothing under another tag.
         EXPECT_EQ(std::wstring(KESTRANE_STANDIN_UPDATED_TEXT), call.referenced.bstrVal);
         ASSERT_EQ(VT_I4, call.result.vt);
         EXPECT_EQ(1, call.result.lVal);
         EXPECT_EQ("VT_I4:1", line.Field("out.result"));
         EXPECT_EQ(VT_DATE, call.arguments[2].vt);
         // 45285.75 is exact in binary, so comparing with plain equality is sound.
         EXPECT_EQ(45285.75, call.arguments[2].date);
     }},
    {"LongByReferenceAndTextArrayFromOne", kUpdateId, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
     [](Call& call) {
         call.referencedLong = 41;
         call.arguments[1].vt = VT_BYREF | VT_I4;
         call.arguments[1].plVal = &call.referencedLong;
         call.arguments[0].vt = VT_ARRAY | VT_BSTR;
         call.arguments[0].parray = TextArray(1, {L"first", L"zweite \u00FC"});
         call.params.cArgs = 2;
     },
     S_OK,
     [](const Call& call) {
         // The 41 is a literal because referencedLong is already 42 when this runs.
         return std::vector<std::pair<std::string, std::string>>{
             {"arg0", "VT_ARRAY|VT_BSTR:" + Ptr(call.arguments[0].parray) + "{dims=1 [1..2]}" +
                          BstrElements(call.arguments[0].parray)},
             {"arg1", "VT_BYREF|VT_I4:" + Ptr(&call.referencedLong) + "->41"}};
     },
     [](const Call& call, const JournalLine& line) {
         EXPECT_EQ(42, call.referencedLong);
         EXPECT_EQ("VT_I4:1", line.Field("out.result"));
     }},
    {"ObjectArgumentIsTheCallersOwn", kDescribeId, DISPATCH_METHOD,
     [](Call& call) {
         call.arguments[1].vt = VT_DISPATCH;
         call.arguments[1].pdispVal = &call.control;
         call.control.AddRef();  // the VARIANT's own reference, given back by VariantClear
         call.arguments[0].vt = VT_BOOL;
         // VARIANT_TRUE is -1, not 1, hence the -1 in both the journaled argument and the result
         // text.
         call.arguments[0].boolVal = VARIANT_TRUE;
         call.params.cArgs = 2;
     },
     S_OK,
     [](const Call& call) {
         return std::vector<std::pair<std::string, std::string>>{
             {"arg0", "VT_BOOL:-1"},
             {"arg1",
              "VT_DISPATCH:" + Ptr(static_cast<const IDispatch*>(&call.control)) + "(Name=\"Ribbon control\")"}};
     },
     [](const Call& call, const JournalLine& line) {
         ASSERT_EQ(VT_BSTR, call.result.vt);
         EXPECT_EQ(std::wstring(L"Ribbon control|-1"), call.result.bstrVal);
         EXPECT_EQ("VT_BSTR:" + Ptr(call.result.bstrVal) + QuotedText(L"Ribbon control|-1"), line.Field("out.result"));
         // A count of 2 would mean that a reference taken during the call was not given back.
         EXPECT_EQ(1, call.control.References()) << "only the caller's VARIANT holds it";
     }},
    {"NamedArgumentOfAPropertyPut", kDescribeId, DISPATCH_PROPERTYPUT,
     [](Call& call) {
         call.arguments[0].vt = VT_I2;
         call.arguments[0].iVal = -5;
         // A property put passes its new value as a named argument with this reserved id, which is
         // -3 and appears as namedId0.
         call.named[0] = DISPID_PROPERTYPUT;
         call.params.rgdispidNamedArgs = call.named;
         call.params.cArgs = 1;
         call.params.cNamedArgs = 1;
     },
     DISP_E_MEMBERNOTFOUND,
     [](const Call&) {
         return std::vector<std::pair<std::string, std::string>>{{"arg0", "VT_I2:-5"}, {"namedId0", "-3"}};
     },
     [](const Call& call, const JournalLine&) { EXPECT_EQ(VT_EMPTY, call.result.vt); }},
    {"ExceptionInfoComesBackUnchanged", kFailId, DISPATCH_METHOD,
     [](Call& call) {
         call.arguments[0].vt = VT_BSTR;
         call.arguments[0].bstrVal = SysAllocString(L"boom");
         call.params.cArgs = 1;
     },
     DISP_E_EXCEPTION,
     [](const Call& call) {
         return std::vector<std::pair<std::string, std::string>>{
             {"arg0", "VT_BSTR:" + Ptr(call.arguments[0].bstrVal) + "\"boom\""}};
     },
     [](const Call& call, const JournalLine& line) {
         // The very strings the Connect allocated, and every other field as it filled them.
         EXPECT_EQ(line.Field("out.source"), Ptr(call.exception.bstrSource));
         // The journal recorded the address the Connect stored, so equality here rules out a
         // reallocated copy with the same text.
         EXPECT_EQ(line.Field("out.description"), Ptr(call.exception.bstrDescription));
         EXPECT_EQ(line.Field("out.helpFile"), Ptr(call.exception.bstrHelpFile));
         EXPECT_EQ(std::wstring(KESTRANE_STANDIN_FAIL_SOURCE), call.exception.bstrSource);
         EXPECT_EQ(std::wstring(KESTRANE_STANDIN_FAIL_DESCRIPTION), call.exception.bstrDescription);
         EXPECT_EQ(std::wstring(KESTRANE_STANDIN_FAIL_HELP_FILE), call.exception.bstrHelpFile);
         EXPECT_EQ(kStandinFailHelpContext, call.exception.dwHelpContext);
         EXPECT_EQ(Hex(kStandinFailCode), Hex(call.exception.scode));
         // EXCEPINFO carries its error in either wCode or scode, so with scode filled this one
         // must stay 0.
         EXPECT_EQ(0, call.exception.wCode);
         EXPECT_EQ(99u, call.argumentError) << "untouched";
     }},
    {"RejectedArgumentsIndexComesBack", kRejectId, DISPATCH_METHOD,
     [](Call& call) {
         call.arguments[0].vt = VT_CY;
         // A currency is an integer scaled by 10,000: this is 12345.6789, but the journal shows
         // the raw 123456789.
         call.arguments[0].cyVal.int64 = 123456789;
         call.params.cArgs = 1;
     },
     DISP_E_TYPEMISMATCH,
     [](const Call&) {
         return std::vector<std::pair<std::string, std::string>>{{"arg0", "VT_CY:123456789"}};
     },
     [](const Call& call, const JournalLine& line) {
         EXPECT_EQ(0u, call.argumentError);
         EXPECT_EQ("0", line.Field("out.argerr"));
     }},
};

void PrintTo(const Crossing& crossing, std::ostream* out) { *out << crossing.name; }

std::wstring InvokeText(DISPID dispid, WORD flags) {
    wchar_t text[64];
    // The trace pads flags to four digits, so DISPATCH_METHOD | DISPATCH_PROPERTYGET (1 | 2) reads
    // flags=0x0003.
    std::swprintf(text, std::size(text), L"Invoke dispid=%ld flags=0x%04X", static_cast<long>(dispid), flags);
    return text;
}

class DispatchCrossingTest : public StandinTest, public ::testing::WithParamInterface<Crossing> {};

TEST_P(DispatchCrossingTest, TheConnectSeesTheCallersArgumentsAndTheCallerWhatTheConnectWrote) {
    const Crossing& crossing = GetParam();
    ComPtr<IDTExtensibility2> addin = module().CreateAddin(kWord);
    ASSERT_TRUE(addin);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, addin->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    Call call;
    crossing.build(call);

    // Through the ribbon face, as Office calls ribbon callbacks.
    EXPECT_EQ(Hex(crossing.returned), Hex(ribbon->Invoke(crossing.dispid, IID_NULL, kLcid, crossing.flags, &call.params,
                                                         &call.result, &call.exception, &call.argumentError)));

    std::vector<JournalLine> invokes;
    for (const JournalLine& line : journal().From("connect")) {
        if (line.call.find(".Invoke") != std::string::npos) invokes.push_back(line);
    }
    // Other calls to the Connect may be journaled too, so the lines are filtered first. This must
    // stop the test, since invokes[0] is read next.
    ASSERT_EQ(1u, invokes.size());
    const JournalLine& line = invokes[0];
    EXPECT_EQ("dispatch.Invoke", line.call);
    EXPECT_EQ(Hex(crossing.returned), line.result);
    EXPECT_EQ(std::to_string(crossing.dispid), line.Field("dispid"));
    EXPECT_EQ(Hex(crossing.flags), line.Field("flags"));
    EXPECT_EQ(Hex(kLcid), line.Field("lcid"));
    EXPECT_EQ(Ptr(&call.params), line.Field("params")) << "the caller's own DISPPARAMS";
    EXPECT_EQ(Ptr(call.arguments), line.Field("rgvarg"));
    EXPECT_EQ(std::to_string(call.params.cArgs), line.Field("args"));
    EXPECT_EQ(std::to_string(call.params.cNamedArgs), line.Field("named"));
    EXPECT_EQ(Ptr(&call.result), line.Field("result"));
    EXPECT_EQ(Ptr(&call.exception), line.Field("excepinfo"));
    EXPECT_EQ(Ptr(&call.argumentError), line.Field("argerr"));
    for (const auto& [key, value] : crossing.arrived(call)) EXPECT_EQ(value, line.Field(key)) << key;
    crossing.afterwards(call, line);

    std::vector<Step> expected = {{L"INFO", L"idispatch_invoke", InvokeText(crossing.dispid, crossing.flags), S_OK}};
    // An HRESULT below zero is a failure, which is traced as a second step after the INFO one.
    // Only DISP_E_EXCEPTION adds the description to its detail.
    if (crossing.returned < 0) {
        std::wstring detail = InvokeText(crossing.dispid, crossing.flags);
        if (crossing.returned == DISP_E_EXCEPTION) detail += L" :: " KESTRANE_STANDIN_FAIL_DESCRIPTION;
        expected.push_back({L"ERROR", L"idispatch_invoke", detail, crossing.returned});
    }
    std::vector<Step> steps = TraceSteps(kWord);
    // Guards the erase below, whose end iterator would fall before the beginning if there were
    // fewer steps than expected.
    ASSERT_GE(steps.size(), expected.size());
    // Keeps just the tail: with five steps traced and two expected, the first three are dropped.
    steps.erase(steps.begin(), steps.end() - static_cast<ptrdiff_t>(expected.size()));
    EXPECT_EQ(expected, steps);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Standin, DispatchCrossingTest, ::testing::ValuesIn(kCrossings),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
