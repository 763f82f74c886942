// samples/WordAddin as xbuild built it from its .csproj, installed as Word's
// add-in and driven through the module as Office drives it: the lifecycle,
// the ribbon XML from the assembly's embedded resource, and every callback
// that XML names, found by name and invoked with Office's arguments, in the
// order a user's clicks and typing cause them. Where the runtime's wrappers
// have no Invoke (Mono on Linux) every callback is still found by name, its
// E_NOTIMPL comes back unchanged and nothing reaches the add-in.

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/unique_bstr.h"
#include "platform/xml_document.h"
#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/invoke_outcome.h"
#include "tests/support/fake_dual.h"
#include "tools/kestrane-diag/smoke/ribbon_callbacks.h"

namespace kestrane {

namespace {

// Office's IRibbonControl and IRibbonUI, in their documented slot order.
struct IRibbonControl : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Id(BSTR* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Context(IDispatch** context) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(BSTR* tag) = 0;
};

struct IRibbonUI : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Invalidate() = 0;
    virtual HRESULT STDMETHODCALLTYPE InvalidateControl(BSTR controlId) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvalidateControlMso(BSTR controlId) = 0;
    virtual HRESULT STDMETHODCALLTYPE ActivateTab(BSTR controlId) = 0;
    virtual HRESULT STDMETHODCALLTYPE ActivateTabMso(BSTR controlId) = 0;
    virtual HRESULT STDMETHODCALLTYPE ActivateTabQ(BSTR controlId, BSTR tabNamespace) = 0;
};

constexpr IID kIidRibbonControl = {0x000C0395, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidRibbonUI = {0x000C03A7, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr VARIANT_BOOL kVariantTrue = -1;
constexpr VARIANT_BOOL kVariantFalse = 0;

HRESULT CopyOut(const WString& text, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A ribbon control of the XML, as Office passes it to the control's callbacks.
class FakeRibbonControl final : public FakeDual<IRibbonControl, kIidRibbonControl> {
public:
    explicit FakeRibbonControl(const char* id) : id_(FromUtf8(id)) {}
    HRESULT STDMETHODCALLTYPE get_Id(BSTR* id) override { return CopyOut(id_, id); }
    HRESULT STDMETHODCALLTYPE get_Context(IDispatch** context) override {
        if (context == nullptr) return E_POINTER;
        *context = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tag(BSTR* tag) override { return CopyOut(WString(), tag); }

private:
    WString id_;
};

// The ribbon onLoad hands over, noting what the add-in asks of it.
class FakeRibbonUI final : public FakeDual<IRibbonUI, kIidRibbonUI> {
public:
    HRESULT STDMETHODCALLTYPE Invalidate() override { return Note("Invalidate"); }
    HRESULT STDMETHODCALLTYPE InvalidateControl(BSTR id) override { return Note("InvalidateControl " + Text(id)); }
    HRESULT STDMETHODCALLTYPE InvalidateControlMso(BSTR id) override {
        return Note("InvalidateControlMso " + Text(id));
    }
    HRESULT STDMETHODCALLTYPE ActivateTab(BSTR id) override { return Note("ActivateTab " + Text(id)); }
    HRESULT STDMETHODCALLTYPE ActivateTabMso(BSTR id) override { return Note("ActivateTabMso " + Text(id)); }
    HRESULT STDMETHODCALLTYPE ActivateTabQ(BSTR id, BSTR tabNamespace) override {
        return Note("ActivateTabQ " + Text(id) + " " + Text(tabNamespace));
    }

    const std::vector<std::string>& Calls() const { return calls_; }

private:
    HRESULT Note(std::string call) {
        calls_.push_back(std::move(call));
        return S_OK;
    }
    std::vector<std::string> calls_;
};

enum class Extra { None, Text, Pressed, Released };
enum class Flag { None, Off, On };

// What Office does, and what the add-in should answer.
struct Step {
    const char* namedBy;      // the XML attribute and its element, as CallbacksOf says it
    const char* controlId;    // the control Office passes; null: the ribbon itself (onLoad)
    Extra extra;              // the argument after the control
    const char* label;        // the text returned; null: none
    Flag flag;                // the VARIANT_BOOL returned, if any
    const char* invalidated;  // what the add-in then asks of the ribbon; null: nothing
};

// Name typed with spaces around it and a letter outside ASCII.
const WChar kTyped[] = WIDE("  Zoë ");

// A user's session: the ribbon shows, a name is typed, the formal switch
// pressed, the button clicked, the switch released, the button clicked again.
const Step kSession[] = {
    {"onLoad of customUI", nullptr, Extra::None, nullptr, Flag::None, nullptr},
    {"getLabel of button GreetButton", "GreetButton", Extra::None, "Say hello", Flag::None, nullptr},
    {"getEnabled of button GreetButton", "GreetButton", Extra::None, nullptr, Flag::Off, nullptr},
    {"getPressed of toggleButton FormalToggle", "FormalToggle", Extra::None, nullptr, Flag::Off, nullptr},
    {"getLabel of labelControl LastGreeting", "LastGreeting", Extra::None, "No greeting yet", Flag::None, nullptr},
    {"onChange of editBox NameBox", "NameBox", Extra::Text, nullptr, Flag::None, "InvalidateControl GreetButton"},
    {"getLabel of button GreetButton", "GreetButton", Extra::None, "Say hello to Zoë", Flag::None, nullptr},
    {"getEnabled of button GreetButton", "GreetButton", Extra::None, nullptr, Flag::On, nullptr},
    {"onAction of toggleButton FormalToggle", "FormalToggle", Extra::Pressed, nullptr, Flag::None,
     "InvalidateControl GreetButton"},
    {"getPressed of toggleButton FormalToggle", "FormalToggle", Extra::None, nullptr, Flag::On, nullptr},
    {"getLabel of button GreetButton", "GreetButton", Extra::None, "Say good day to Zoë", Flag::None, nullptr},
    {"onAction of button GreetButton", "GreetButton", Extra::None, nullptr, Flag::None,
     "InvalidateControl LastGreeting"},
    {"getLabel of labelControl LastGreeting", "LastGreeting", Extra::None, "Good day, Zoë.", Flag::None, nullptr},
    {"onAction of toggleButton FormalToggle", "FormalToggle", Extra::Released, nullptr, Flag::None,
     "InvalidateControl GreetButton"},
    {"getPressed of toggleButton FormalToggle", "FormalToggle", Extra::None, nullptr, Flag::Off, nullptr},
    {"onAction of button GreetButton", "GreetButton", Extra::None, nullptr, Flag::None,
     "InvalidateControl LastGreeting"},
    {"getLabel of labelControl LastGreeting", "LastGreeting", Extra::None, "Hello, Zoë!", Flag::None, nullptr},
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class CsprojAddinTest : public InstallationTest {
protected:
    // Installs the project's build as Word's add-in and connects to it as
    // Office does at its start. Skips where xbuild was missing.
    void StartOffice() {
        if (std::string(KESTRANE_CSPROJ_ADDIN).empty())
            GTEST_SKIP() << "samples/WordAddin was not built: xbuild was not found when the build was "
                            "configured; install mono-xbuild (scripts/setup) and configure again";
        Install(BuildFile(KESTRANE_CSPROJ_ADDIN));
        if (IsSkipped() || HasFatalFailure()) return;
        shim_ = CreateShim();
        ASSERT_TRUE(shim_);
        ASSERT_EQ(S_OK, shim_->OnConnection(&application_, ext_cm_Startup, &addInInst_, nullptr));
        ASSERT_EQ(S_OK, shim_->OnAddInsUpdate(nullptr));
        ASSERT_EQ(S_OK, shim_->OnStartupComplete(nullptr));
        ASSERT_EQ(S_OK, shim_->QueryInterface(IID_IRibbonExtensibility, ribbon_.put_void()));
    }

    std::string RibbonXml() {
        UniqueBstr ribbonId(SysAllocString(DOCX_SPEC.ribbonId));
        BSTR xml = nullptr;
        EXPECT_EQ(S_OK, ribbon_->GetCustomUI(ribbonId.get(), &xml));
        UniqueBstr owned(xml);
        return Text(owned.get());
    }

    void CloseOffice() {
        ribbon_.reset();
        EXPECT_EQ(S_OK, shim_->OnBeginShutdown(nullptr));
        EXPECT_EQ(S_OK, shim_->OnDisconnection(ext_dm_HostShutdown, nullptr));
        shim_.reset();
    }

    // Office's objects outlive the test's body: the runtime may release what
    // it holds of them only when it collects its wrappers.
    FakeOfficeObject application_;
    FakeOfficeObject addInInst_;
    FakeRibbonUI ribbonUI_;
    std::map<std::string, FakeRibbonControl> controls_;
    ComPtr<IDTExtensibility2> shim_;
    ComPtr<IRibbonExtensibility> ribbon_;
};

TEST_F(CsprojAddinTest, GivesTheEmbeddedRibbonAndGoesThroughTheLifecycle) {
    StartOffice();
    if (IsSkipped() || HasFatalFailure()) return;

    EXPECT_EQ(ReadFile(BuildFile(KESTRANE_CSPROJ_RIBBON)), RibbonXml());
    CloseOffice();
    EXPECT_EQ(S_OK, CanUnloadNow());
    for (const std::string& step : Steps()) EXPECT_NE(0u, step.rfind("ERROR", 0)) << step;
}

TEST_F(CsprojAddinTest, EveryCallbackTheRibbonNamesAnswersOfficesCalls) {
    StartOffice();
    if (IsSkipped() || HasFatalFailure()) return;

    const XmlDocument document = ParseXml(FromUtf8(RibbonXml()));
    ASSERT_TRUE(document.parsed) << document.error.reason;
    std::map<std::string, std::string> callbackNamedBy;
    for (const diag::RibbonCallback& callback : diag::CallbacksOf(document))
        for (const std::string& namedBy : callback.namedBy) callbackNamedBy[namedBy] = callback.name;

    std::vector<std::string> invalidated;
    std::set<std::string> called;
    for (const Step& step : kSession) {
        SCOPED_TRACE(step.namedBy);
        const auto named = callbackNamedBy.find(step.namedBy);
        ASSERT_NE(callbackNamedBy.end(), named) << "the ribbon XML names no such callback";
        const std::string& callback = named->second;
        called.insert(callback);

        WString method = FromUtf8(callback);
        LPOLESTR names[] = {method.data()};
        DISPID id = -1;
        ASSERT_EQ(S_OK, ribbon_->GetIDsOfNames(IID_NULL, names, 1, 0, &id));

        // Arguments in Office's order, last first as IDispatch takes them.
        UniqueBstr text(SysAllocString(kTyped));
        std::vector<VARIANT> arguments;
        if (step.extra == Extra::Text) {
            VARIANT argument{};
            argument.vt = VT_BSTR;
            argument.bstrVal = text.get();
            arguments.push_back(argument);
        } else if (step.extra == Extra::Pressed || step.extra == Extra::Released) {
            VARIANT argument{};
            argument.vt = VT_BOOL;
            argument.boolVal = step.extra == Extra::Pressed ? kVariantTrue : kVariantFalse;
            arguments.push_back(argument);
        }
        VARIANT first{};
        first.vt = VT_DISPATCH;
        if (step.controlId == nullptr) {
            first.pdispVal = &ribbonUI_;
        } else {
            first.pdispVal = &controls_.try_emplace(step.controlId, step.controlId).first->second;
        }
        arguments.push_back(first);
        DISPPARAMS parameters{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};

        InvokeOutcome outcome;
        outcome.hr = ribbon_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &parameters, &outcome.result, &outcome.exception,
                                     &outcome.argErr);
        // The caller's text is as it passed it.
        EXPECT_EQ(WString(kTyped), WString(text.get(), SysStringLen(text.get())));
        if (!kWrappersInvoke) {
            EXPECT_EQ(E_NOTIMPL, outcome.hr);
            EXPECT_EQ(VT_EMPTY, outcome.result.vt);
            EXPECT_EQ(std::vector<std::string>(), ribbonUI_.Calls());
            continue;
        }
        ASSERT_EQ(S_OK, outcome.hr) << Text(outcome.exception.bstrDescription);
        if (step.label != nullptr) {
            ASSERT_EQ(VT_BSTR, outcome.result.vt);
            EXPECT_EQ(step.label, Text(outcome.result.bstrVal));
        } else if (step.flag != Flag::None) {
            ASSERT_EQ(VT_BOOL, outcome.result.vt);
            EXPECT_EQ(step.flag == Flag::On ? kVariantTrue : kVariantFalse, outcome.result.boolVal);
        } else {
            EXPECT_EQ(VT_EMPTY, outcome.result.vt);
        }
        if (step.invalidated != nullptr) invalidated.push_back(step.invalidated);
        EXPECT_EQ(invalidated, ribbonUI_.Calls());
    }

    std::set<std::string> named;
    for (const auto& [namedBy, callback] : callbackNamedBy) named.insert(callback);
    EXPECT_EQ(named, called) << "every callback the ribbon XML names is part of the session";
    CloseOffice();
    if (kWrappersInvoke) {
        for (const std::string& step : Steps()) EXPECT_NE(0u, step.rfind("ERROR", 0)) << step;
    }
}

}  // namespace

}  // namespace kestrane
