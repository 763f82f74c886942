// TheManagedRuntime() on Mono, running Kestrane.Activation.dll against real
// C# add-ins (addins/), without the shim.

#include <thread>

#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/unique_bstr.h"
#include "tests/managed/managed_fixture.h"

namespace kestrane {

namespace {

// This is the well-known IID of IClassFactory: a real COM interface, but one the Connect object
// does not offer, so a query for it must be refused.
constexpr IID kIidUnrelated = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

WString TestAddins() { return FixturePath("module/KestraneTestAddins.dll"); }

// A failed call comes back as a marker string instead of an assertion, so the caller's comparison
// fails and its message shows which of the two calls refused.
std::string RibbonOf(const ComPtr<IUnknown>& unknown, const char16_t* ribbonId) {
    ComPtr<IRibbonExtensibility> ribbon;
    if (Query(unknown, IID_IRibbonExtensibility, ribbon) != S_OK) return "<no ribbon interface>";
    UniqueBstr id(SysAllocString(ribbonId));
    UniqueBstr xml;
    HRESULT hr = ribbon->GetCustomUI(id.get(), xml.put());
    if (hr != S_OK) return "<GetCustomUI failed>";
    // The length comes from the BSTR's own prefix and not from a search for a null, so text behind
    // an embedded null would still be compared.
    return ToUtf8(WStringView(xml.get(), SysStringLen(xml.get())));
}

TEST(MonoActivation, CreatesTheConnectObjectAndHandsOverItsUnknown) {
    Attempt attempt;
    Activate(FixturePath("module"), TestAddins(), u"KestraneTest.Connect", attempt);

    // Fatal, because the queries below go through attempt.unknown, which is empty when the
    // activation fails.
    ASSERT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
    EXPECT_EQ(attempt.hresult, S_OK);
    EXPECT_TRUE(attempt.errorText.empty());
    ASSERT_TRUE(attempt.unknown);
    EXPECT_TRUE(attempt.handle.HasTarget());

    ComPtr<IDTExtensibility2> extensibility;
    ComPtr<IDispatch> dispatch;
    ComPtr<IUnknown> identity;
    ComPtr<IUnknown> unrelated;
    EXPECT_EQ(Query(attempt.unknown, IID_IDTExtensibility2, extensibility), S_OK);
    EXPECT_EQ(Query(attempt.unknown, IID_IDispatch, dispatch), S_OK);
    EXPECT_EQ(Query(attempt.unknown, IID_IUnknown, identity), S_OK);
    // COM identity: asking an object for IUnknown has to give the same pointer every time.
    // Equality here shows that the pointer handed over is the identity pointer itself and not some
    // other interface of the object.
    EXPECT_EQ(identity.get(), attempt.unknown.get());
    EXPECT_EQ(Query(attempt.unknown, kIidUnrelated, unrelated), E_NOINTERFACE);
    // A refused query must also leave the out pointer null, or the ComPtr would later release
    // something it was never given.
    EXPECT_FALSE(unrelated);
    // Through the vtable into managed code: the layout both sides agree on.
    EXPECT_EQ(extensibility->OnStartupComplete(nullptr), S_OK);
    EXPECT_EQ(RibbonOf(attempt.unknown, u"Microsoft.Word.Document"), "ribbon for Microsoft.Word.Document");
}

TEST(MonoActivation, ConnectWithoutTheRibbonInterfaceIsCreatedAndRefusesIt) {
    Attempt attempt;
    Activate(FixturePath("module"), TestAddins(), u"KestraneTest.ExtensibilityOnlyConnect", attempt);

    ASSERT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
    ComPtr<IDTExtensibility2> extensibility;
    ComPtr<IRibbonExtensibility> ribbon;
    EXPECT_EQ(Query(attempt.unknown, IID_IDTExtensibility2, extensibility), S_OK);
    // The refusal has to be E_NOINTERFACE and not a failed activation: the ribbon is optional, and
    // the object stays usable through its other interface.
    EXPECT_EQ(Query(attempt.unknown, IID_IRibbonExtensibility, ribbon), E_NOINTERFACE);
    EXPECT_FALSE(ribbon);
}

TEST(MonoActivation, ActivatesOnAThreadMonoHasNotSeen) {
    Attempt attempt;
    // join() comes before the checks, so attempt is never touched by two threads at once. The
    // object is created on the new thread, then checked and released on this one.
    std::thread([&] { Activate(FixturePath("module"), TestAddins(), u"KestraneTest.Connect", attempt); }).join();

    EXPECT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);
    EXPECT_TRUE(attempt.unknown);
}

// One activation that must fail, with the step it ends at and the code it reports.
struct FailureCase {
    const char* name;
    const char* assembly;  // below the fixtures folder
    const char16_t* typeName;
    ActivationStep step;
    uint32_t hresult;
    // With "" the search in the test finds a match at position 0 of whatever text there is, so
    // such a row only demands that the text is not empty.
    const char* textPart;  // a piece of our own text expected in the error's text, or ""
};

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class MonoActivationFailure : public testing::TestWithParam<FailureCase> {};

// Each row is checked for what it reports and also for what it leaves behind: after a failure
// neither an interface pointer nor an object handle may be held.
TEST_P(MonoActivationFailure, EndsAtItsStepWithItsCodeAndHoldsNothing) {
    const FailureCase& c = GetParam();
    Attempt attempt;
    Activate(FixturePath("module"), FixturePath(c.assembly), c.typeName, attempt);

    EXPECT_EQ(attempt.step, c.step) << ToUtf8(attempt.errorText);
    EXPECT_EQ(static_cast<uint32_t>(attempt.hresult), c.hresult) << ToUtf8(attempt.errorText);
    EXPECT_FALSE(attempt.unknown);
    EXPECT_FALSE(attempt.handle.HasTarget());
    // Only the Exception step carries text. MissingAssembly and InstanceNull end with code 0 and
    // an empty text, so a caller can tell them from success by the step alone, not by the code.
    if (c.step == ActivationStep::Exception) {
        EXPECT_FALSE(attempt.errorText.empty());
        EXPECT_NE(ToUtf8(attempt.errorText).find(c.textPart), std::string::npos) << ToUtf8(attempt.errorText);
    } else {
        EXPECT_TRUE(attempt.errorText.empty()) << ToUtf8(attempt.errorText);
    }
}

// Codes are the runtime's: COR_E_TYPELOAD, COR_E_BADIMAGEFORMAT, and
// COR_E_TARGETINVOCATION for whatever the constructor raises, a dependency
// that cannot be loaded included: CreateInstance reports both wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonoActivationFailure,
    testing::Values(FailureCase{"MissingAssembly", "module/KestraneTestAbsent.dll", u"KestraneTest.Connect",
                                ActivationStep::MissingAssembly, 0, ""},
                    FailureCase{"TypeAbsent", "module/KestraneTestAddins.dll", u"KestraneTest.Absent",
                                ActivationStep::Exception, 0x80131522, ""},
                    FailureCase{"TypeNameInTheWrongCase", "module/KestraneTestAddins.dll", u"kestranetest.connect",
                                ActivationStep::Exception, 0x80131522, ""},
                    FailureCase{"ConstructorThrows", "module/KestraneTestAddins.dll", u"KestraneTest.ThrowingConnect",
                                ActivationStep::Exception, 0x80131604, "ThrowingConnect refuses to be created"},
                    FailureCase{"CreateInstanceGivesNull", "module/KestraneTestAddins.dll",
                                u"System.Nullable`1[KestraneTest.Value]", ActivationStep::InstanceNull, 0, ""},
                    FailureCase{"FileIsNotAnAssembly", "module/NotAnAssembly.dll", u"KestraneTest.Connect",
                                ActivationStep::Exception, 0x8007000B, ""},
                    FailureCase{"DependencyFoundNowhere", "elsewhere/KestraneTestOrphan.dll",
                                u"KestraneDependent.Connect", ActivationStep::Exception, 0x80131604,
                                "KestraneTestLostDependency"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// Repeats one failure inside a single process, so that anything the first attempt left in the
// runtime would show as a changed code or text in the second or third.
TEST(MonoActivation, FailedAttemptsInARowEachComeBackWhole) {
    for (int i = 0; i < 3; ++i) {
        Attempt attempt;
        Activate(FixturePath("module"), TestAddins(), u"KestraneTest.ThrowingConnect", attempt);
        EXPECT_EQ(static_cast<uint32_t>(attempt.hresult), 0x80131604u) << "attempt " << i;
        EXPECT_NE(ToUtf8(attempt.errorText).find("ThrowingConnect refuses"), std::string::npos);
    }
}

// The sample add-ins as they ship, one per host, beside the shim's files.
TEST(SampleAddins, EachHostsConnectServesTheRibbonWithItsButton) {
    for (const AddinSpec* spec : {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC}) {
        SCOPED_TRACE(ToUtf8(spec->hostTag));
        Attempt attempt;
        // OutputPath("") ends in a slash, so the shim folder is passed here with a trailing
        // separator, unlike "module" in the tests above.
        Activate(OutputPath(""), OutputPath(ToUtf8(spec->managedAssemblyFile)), spec->managedTypeName, attempt);
        ASSERT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);

        ComPtr<IDTExtensibility2> extensibility;
        ComPtr<IDispatch> dispatch;
        // Fatal for this interface because it is called below; dispatch is only checked for being
        // there.
        ASSERT_EQ(Query(attempt.unknown, IID_IDTExtensibility2, extensibility), S_OK);
        EXPECT_EQ(Query(attempt.unknown, IID_IDispatch, dispatch), S_OK);
        // The application and the add-in object are null throughout, so the samples have to get
        // through connection and shutdown without using either.
        EXPECT_EQ(extensibility->OnConnection(nullptr, ext_cm_Startup, nullptr, nullptr), S_OK);
        // The same Word ribbon id is asked of all three add-ins, so the Excel and PowerPoint
        // samples must answer it too.
        std::string xml = RibbonOf(attempt.unknown, u"Microsoft.Word.Document");
        EXPECT_NE(xml.find("<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\">"),
                  std::string::npos)
            << xml;
        EXPECT_NE(xml.find("onAction=\"OnKestraneButton\""), std::string::npos) << xml;
        EXPECT_EQ(extensibility->OnBeginShutdown(nullptr), S_OK);
        EXPECT_EQ(extensibility->OnDisconnection(ext_dm_HostShutdown, nullptr), S_OK);
    }
}

}  // namespace

}  // namespace kestrane
