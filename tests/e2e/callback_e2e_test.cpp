// Ribbon callbacks clicked through the shim's IDispatch, on each of its two
// faces, into the working add-in's own methods: a button's onAction with the
// control Office passes, a callback that takes a text and gives one back,
// one that throws, and calls the runtime refuses. The caller gets exactly
// what the runtime gave (result, exception information, the rejected
// argument), the arguments come back as they were passed, and the trace
// names each click, a failed one with the exception's message. Where the
// runtime's wrappers have no Invoke (Mono on Linux) its E_NOTIMPL comes back
// unchanged and no click reaches the add-in.

#include "platform/unique_bstr.h"
#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/invoke_outcome.h"

namespace kestrane {

namespace {

enum class Argument { None, Text, Control };

const WChar kText[] = WIDE("Grüße, Kestrane");
const std::string kTextUtf8 = "Grüße, Kestrane";
const std::string kRefusal = "the end-to-end callback refuses " + kTextUtf8;
constexpr SCODE kInvalidOperation = static_cast<SCODE>(0x80131509);  // InvalidOperationException's HResult
// IDispatch's refusals of a call's arguments (the Linux platform layer
// declares only the codes the module itself uses).
constexpr HRESULT kBadParamCount = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x80020005);
#ifdef _WIN32
static_assert(kBadParamCount == DISP_E_BADPARAMCOUNT && kTypeMismatch == DISP_E_TYPEMISMATCH);
#endif

struct Callback {
    const char* name;
    const WChar* method;
    Argument argument;
    HRESULT result;         // where the runtime carries out Invoke
    const WChar* returned;  // the text the callback gives back; null: nothing (VT_EMPTY)
    const char* journal;    // what the add-in notes per click, "{control}" standing for the control's identity
    const char* exception;  // the message of what the callback throws; null: nothing thrown
    UINT rejectedArgument;  // puArgErr on DISP_E_TYPEMISMATCH
};

void PrintTo(const Callback& callback, std::ostream* out) { *out << callback.name; }

const Callback kCallbacks[] = {
    {"ButtonGetsItsControl", WIDE("OnE2EButton"), Argument::Control, S_OK, nullptr, "OnE2EButton control={control}",
     nullptr, 0},
    {"TextInTextOut", WIDE("OnE2EEcho"), Argument::Text, S_OK, WIDE("echo: Grüße, Kestrane"),
     "OnE2EEcho Grüße, Kestrane", nullptr, 0},
    {"CallbackThrows", WIDE("OnE2EThrow"), Argument::Text, DISP_E_EXCEPTION, nullptr, "OnE2EThrow Grüße, Kestrane",
     kRefusal.c_str(), 0},
    {"ArgumentMissing", WIDE("OnE2EEcho"), Argument::None, kBadParamCount, nullptr, nullptr, nullptr, 0},
    {"ArgumentOfTheWrongKind", WIDE("OnE2EEcho"), Argument::Control, kTypeMismatch, nullptr, nullptr, nullptr, 0},
};

class CallbackTest : public InstallationTest, public ::testing::WithParamInterface<Callback> {
protected:
    FakeOfficeObject control_;
};

TEST_P(CallbackTest, EitherFaceReachesTheAddinAndGivesBackWhatTheRuntimeGave) {
    const Callback& callback = GetParam();
    Install(AddinOf("Working"));
    if (IsSkipped() || HasFatalFailure()) return;

    const HRESULT expected = kWrappersInvoke ? callback.result : E_NOTIMPL;
    std::vector<std::string> steps = {
        "INFO dll_get_class_object", "INFO class_factory_create_instance", "INFO shim_ctor", "INFO managed_load_start",
        "INFO managed_load_paths",   "SUCCESS managed_load_complete"};
    std::vector<std::string> journal = {"constructed"};
    std::vector<std::string> invokeDetails;
    {
        ComPtr<IDTExtensibility2> shim = CreateShim();
        ASSERT_TRUE(shim);
        ComPtr<IDispatch> primary;
        ComPtr<IRibbonExtensibility> ribbon;
        ASSERT_EQ(S_OK, shim->QueryInterface(IID_IDispatch, primary.put_void()));
        ASSERT_EQ(S_OK, shim->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
        const std::pair<const char*, IDispatch*> faces[] = {{"primary face", primary.get()},
                                                            {"ribbon face", ribbon.get()}};

        DISPID firstId = 0;
        for (const auto& [faceName, face] : faces) {
            SCOPED_TRACE(faceName);
            WString method = callback.method;
            LPOLESTR names[] = {method.data()};
            DISPID id = -1;
            ASSERT_EQ(S_OK, face->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
            if (face == primary.get()) firstId = id;
            EXPECT_EQ(firstId, id) << "both faces reach the one Connect object";

            UniqueBstr text(SysAllocString(kText));
            VARIANT argument{};
            if (callback.argument == Argument::Text) {
                argument.vt = VT_BSTR;
                argument.bstrVal = text.get();
            } else if (callback.argument == Argument::Control) {
                argument.vt = VT_DISPATCH;
                argument.pdispVal = &control_;
            }
            DISPPARAMS parameters{&argument, nullptr, callback.argument == Argument::None ? 0u : 1u, 0};
            InvokeOutcome outcome;
            outcome.hr = face->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &outcome.result,
                                      &outcome.exception, &outcome.argErr);
            EXPECT_EQ(expected, outcome.hr);

            // The caller's arguments are as it passed them.
            if (callback.argument == Argument::Text) {
                EXPECT_EQ(VT_BSTR, argument.vt);
                EXPECT_EQ(text.get(), argument.bstrVal);
                EXPECT_EQ(WString(kText), WString(text.get(), SysStringLen(text.get())));
            } else if (callback.argument == Argument::Control) {
                EXPECT_EQ(VT_DISPATCH, argument.vt);
                EXPECT_EQ(static_cast<IDispatch*>(&control_), argument.pdispVal);
            }

            if (kWrappersInvoke && callback.returned != nullptr) {
                ASSERT_EQ(VT_BSTR, outcome.result.vt);
                EXPECT_EQ(ToUtf8(callback.returned), Text(outcome.result.bstrVal));
            } else {
                EXPECT_EQ(VT_EMPTY, outcome.result.vt);
            }
            if (kWrappersInvoke && callback.exception != nullptr) {
                EXPECT_EQ(callback.exception, Text(outcome.exception.bstrDescription));
                EXPECT_EQ(kInvalidOperation, outcome.exception.scode);
            } else {
                EXPECT_EQ(nullptr, outcome.exception.bstrDescription);
                EXPECT_EQ(0, outcome.exception.scode);
            }
            if (kWrappersInvoke && callback.result == kTypeMismatch) {
                EXPECT_EQ(callback.rejectedArgument, outcome.argErr);
            }

            const std::string invokeText = "Invoke dispid=" + std::to_string(id) + " flags=0x0001";
            steps.insert(steps.end(), {"INFO idispatch_getids", "INFO idispatch_invoke"});
            invokeDetails.push_back(invokeText);
            if (expected < 0) {
                steps.push_back("ERROR idispatch_invoke");
                invokeDetails.push_back(outcome.hr == DISP_E_EXCEPTION && callback.exception != nullptr
                                            ? invokeText + " :: " + callback.exception
                                            : invokeText);
            }
            if (kWrappersInvoke && callback.journal != nullptr) {
                std::string entry = callback.journal;
                const size_t placeholder = entry.find("{control}");
                if (placeholder != std::string::npos) entry.replace(placeholder, 9, control_.Identity());
                journal.push_back(entry);
            }
        }
    }
    EXPECT_EQ(S_OK, CanUnloadNow());
    EXPECT_EQ(journal, Journal());

    EXPECT_EQ(steps, Steps());
    std::vector<std::string> seenInvokeDetails;
    for (const diag::TraceLine& line : Trace()) {
        if (line.stage == "idispatch_getids") {
            EXPECT_EQ(ToUtf8(callback.method), line.detail);
        } else if (line.stage == "idispatch_invoke") {
            seenInvokeDetails.push_back(line.detail);
            if (line.status == "ERROR") {
                EXPECT_EQ(expected, line.hr);
            }
        }
    }
    EXPECT_EQ(invokeDetails, seenInvokeDetails);
}

INSTANTIATE_TEST_SUITE_P(Mono, CallbackTest, ::testing::ValuesIn(kCallbacks),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
