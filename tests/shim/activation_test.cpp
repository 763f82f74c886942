// Bringing up the managed add-in: every way an attempt can end, what it
// leaves held, and how the next call starts again.

#include <gtest/gtest.h>

#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

// Expected detail of the failures that follow a successful load, from the type lookup to the
// interface queries. Runtime errors carry their own text instead.
const char* const kType = "KestraneDOCX.Connect";

// One way for an activation to end badly. The expected code is checked twice, as the result of the
// call and as the code in the ERROR row of the trace.
struct FailureCase {
    const char* label;
    // Receives the fixture for changes to the assembly file and the fake runtime for everything
    // later in the activation.
    std::function<void(ShimTest&, FakeRuntime&)> arrange;
    HRESULT expected;
    const char* stage;
    std::string detail;  // "<assembly>" stands for the assembly path
};

class ActivationTest : public ShimTest {
public:
    // Public, because the lambdas in FailureCases are not members. They hold a ShimTest& and cast
    // it down, which is valid only while the table is used from ActivationTest tests.
    void RemoveAssembly() { PlaceAssembly(false); }
};

// Shared by the traced and the untraced failure tests, so a new row is checked in both. Codes are
// expected back as the runtime or the query gave them, except that an exception reported with
// S_FALSE must become E_FAIL: a caller testing for failure would otherwise take it for success.
std::vector<FailureCase> FailureCases() {
    const HRESULT refused = static_cast<HRESULT>(0x80004002);
    return {
        {"assembly file missing", [](ShimTest& t, FakeRuntime&) { static_cast<ActivationTest&>(t).RemoveAssembly(); },
         static_cast<HRESULT>(0x80070002), "managed_load_missing_assembly", "<assembly>"},
        {"runtime finds no file", [](ShimTest&, FakeRuntime& r) { r.FailWith(ActivationStep::MissingAssembly); },
         static_cast<HRESULT>(0x80070002), "managed_load_missing_assembly", "<assembly>"},
        {"load gives back none", [](ShimTest&, FakeRuntime& r) { r.FailWith(ActivationStep::AssemblyNull); }, E_FAIL,
         "managed_load_assembly", "<assembly>"},
        {"lookup gives back none", [](ShimTest&, FakeRuntime& r) { r.FailWith(ActivationStep::TypeNull); },
         TYPE_E_CANTLOADLIBRARY, "managed_load_type", kType},
        {"no object created", [](ShimTest&, FakeRuntime& r) { r.FailWith(ActivationStep::InstanceNull); }, E_FAIL,
         "managed_load_instance", kType},
        {"created but no handle",
         [](ShimTest&, FakeRuntime& r) {
             // The handle is also taken out of liveHandles. Clearing only the outcome would leave
             // an entry that the shim never heard of and could not free, and the later check for
             // an empty set would fail.
             r.Adjust([&r](ActivationOutcome& o) {
                 r.liveHandles.erase(o.objectHandle);
                 o.objectHandle = nullptr;
             });
         },
         E_FAIL, "managed_load_instance", kType},
        {"no IUnknown",
         [](ShimTest&, FakeRuntime& r) {
             // The reference is released before the pointer is cleared, as the shim cannot give
             // back what it never received, and the test expects a count of 0.
             r.Adjust([](ActivationOutcome& o) {
                 o.unknown->Release();
                 o.unknown = nullptr;
             });
         },
         E_NOINTERFACE, "managed_load_unknown", kType},
        {"IDTExtensibility2 refused", [=](ShimTest&, FakeRuntime& r) { r.refusals.extensibility = refused; }, refused,
         "managed_qi_idtextensibility2", kType},
        {"IRibbonExtensibility refused with its own code",
         [](ShimTest&, FakeRuntime& r) { r.refusals.ribbon = static_cast<HRESULT>(0x80040155); },
         static_cast<HRESULT>(0x80040155), "managed_qi_ribbon", kType},
        {"IDispatch refused", [=](ShimTest&, FakeRuntime& r) { r.refusals.dispatch = refused; }, refused,
         "managed_qi_idispatch", kType},
        {"runtime error",
         [](ShimTest&, FakeRuntime& r) {
             // The text has a line break on purpose: the trace row and the LastDetail value must
             // both keep it.
             r.FailWith(ActivationStep::Exception, static_cast<HRESULT>(0x80131522),
                        WIDE("System.TypeLoadException: no Connect\n   at Load()"));
         },
         static_cast<HRESULT>(0x80131522), "managed_load_exception",
         "System.TypeLoadException: no Connect\n   at Load()"},
        {"runtime error with a success code reads as failure",
         [](ShimTest&, FakeRuntime& r) { r.FailWith(ActivationStep::Exception, S_FALSE, WIDE("odd")); }, E_FAIL,
         "managed_load_exception", "odd"},
        {"runtime error with no text",
         [](ShimTest&, FakeRuntime& r) {
             r.FailWith(ActivationStep::Exception, static_cast<HRESULT>(0x80131700), WString());
         },
         static_cast<HRESULT>(0x80131700), "managed_load_exception", ""},
    };
}

TEST_F(ActivationTest, EveryFailureIsTracedReturnedAndLeavesNothingHeld) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.label);
        // All rows run in one fixture, so the refusals, handles and Connect objects of the
        // previous row have to go first.
        runtime().Reset();
        // Offered, so that a failure is seen to give back the optional face too.
        runtime().refusals.taskPaneConsumer = S_OK;
        PlaceAssembly(true);
        // Emptied before the shim is created, so that the step indexes below count from the
        // creation of this row's shim.
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        // Runs after PlaceAssembly(true), or the row that removes the file would have its change
        // undone.
        c.arrange(*this, runtime());

        ComPtr<IDTExtensibility2> addin = CreateShim();
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(c.expected, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));

        std::vector<TracedStep> steps = Steps();
        // Three steps come from creating the object (class object, factory, constructor) and three
        // from the activation: start, paths and the error. ASSERT stops here on a shorter list,
        // before steps[3] to steps[5] are read.
        ASSERT_EQ(6u, steps.size());
        EXPECT_EQ("INFO managed_load_start", steps[3].status + " " + steps[3].stage);
        EXPECT_EQ("INFO managed_load_paths", steps[4].status + " " + steps[4].stage);
        EXPECT_EQ(AssemblyPath(), steps[4].detail);
        // The table is built outside the fixture and cannot know the path, so the placeholder is
        // resolved here.
        const std::string detail = c.detail == "<assembly>" ? AssemblyPath() : c.detail;
        EXPECT_EQ((TracedStep{"ERROR", c.stage, detail, ToUtf8(HResultToString(c.expected))}), steps[5]);
        // The snapshot carries the whole detail, line breaks included.
        EXPECT_EQ(detail, ToUtf8(GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastDetail")).value_or(WIDE("?"))));

        // Nothing held: every Connect reference and handle is back.
        EXPECT_TRUE(runtime().liveHandles.empty());
        for (const auto& connect : runtime().connects) EXPECT_EQ(0, connect->references);
        // When the ribbon query is refused, two references are already held. They must go back in
        // reverse order of their acquisition, the extensibility face before the IUnknown it was
        // queried from.
        if (std::string(c.stage) == "managed_qi_ribbon") {
            EXPECT_EQ((std::vector<std::string>{"extensibility", "unknown"}), runtime().LatestConnect().releases);
        }

        // The next call makes a complete new attempt (and, past the file
        // test, a new Connect object).
        const size_t connectsBefore = runtime().connects.size();
        // Counted before the second call, because the runtime is not reset in between and its
        // lists keep growing.
        const size_t attemptsBefore = runtime().assemblyPaths.size();
        EXPECT_EQ(c.expected, addin->OnStartupComplete(&custom));
        // Six earlier steps plus three for the new attempt. The object is not created again, and
        // OnStartupComplete adds no row of its own when activation fails.
        EXPECT_EQ(9u, Steps().size());
        if (std::string(c.label) != "assembly file missing") {
            EXPECT_EQ(attemptsBefore + 1, runtime().assemblyPaths.size());
            // Rows that fail before an object exists leave the list empty, so there is no growth
            // to expect from them.
            if (connectsBefore > 0) {
                EXPECT_EQ(connectsBefore + 1, runtime().connects.size());
            }
        } else {
            EXPECT_EQ(0u, runtime().assemblyPaths.size()) << "no runtime is started for a missing file";
        }
        EXPECT_TRUE(runtime().liveHandles.empty());
        for (const auto& connect : runtime().connects) {
            EXPECT_EQ(0, connect->references);
            EXPECT_TRUE(connect->calls.empty()) << "a failed activation forwarded a call";
        }
    }
}

TEST_F(ActivationTest, FailureThenSuccessActivatesAFreshObject) {
    // Only the ribbon query fails, so the first attempt does create an object, which must then be
    // dropped rather than reused.
    runtime().refusals.ribbon = E_NOINTERFACE;
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SAFEARRAY* custom = nullptr;
    EXPECT_EQ(E_NOINTERFACE, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
    runtime().refusals.ribbon = S_OK;
    EXPECT_EQ(S_OK, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
    ASSERT_EQ(2u, runtime().connects.size());
    EXPECT_EQ(0, runtime().connects[0]->references);
    // Four references match the four interfaces whose absence counts as a failure in the table:
    // IUnknown, IDTExtensibility2, IRibbonExtensibility and IDispatch.
    EXPECT_EQ(4, runtime().connects[1]->references);
    // The list has a single entry: the OnConnection that failed earlier is not replayed once
    // activation succeeds.
    EXPECT_EQ((std::vector<std::string>{"OnConnection"}), runtime().connects[1]->calls);
}

TEST_F(ActivationTest, ActivatedObjectTakesTheFastPathWithoutTraceOrRuntime) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SAFEARRAY* custom = nullptr;
    // Any forwarded call activates the shim; the loop below then starts from a loaded object.
    ASSERT_EQ(S_OK, addin->OnStartupComplete(&custom));
    const size_t lines = Steps().size();
    // Read after Steps() and compared before Steps() runs again, so that reading the trace back
    // cannot shift the count.
    const uint64_t registryCalls = posix_registry::CallCount();
    auto* shim = static_cast<ShimAddin*>(addin.get());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(S_OK, shim->EnsureManagedLoaded());
    EXPECT_EQ(registryCalls, posix_registry::CallCount()) << "the fast path touched the registry";
    EXPECT_EQ(lines, Steps().size());
    // One recorded path means that the runtime was asked once, by the activating call, and not by
    // the hundred repeats.
    EXPECT_EQ(1u, runtime().assemblyPaths.size());
}

TEST_F(ActivationTest, CreatingTheObjectLoadsNothing) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    EXPECT_TRUE(runtime().assemblyPaths.empty());
    EXPECT_EQ(
        (std::vector<std::string>{"INFO dll_get_class_object", "INFO class_factory_create_instance", "INFO shim_ctor"}),
        StageSequence());
}

// Return codes must not depend on tracing, so the whole table runs again with the switch off.
TEST_F(ActivationTest, SwitchOffKeepsEveryFailureCode) {
    SetSwitch(DOCX_SPEC, false);
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.label);
        runtime().Reset();
        PlaceAssembly(true);
        c.arrange(*this, runtime());
        ComPtr<IDTExtensibility2> addin = CreateShim();
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(c.expected, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
    }
    // Checked once after the loop, which never deletes the key: a single write by any row would
    // still be there.
    EXPECT_FALSE(KeyPresent(GetNativeTraceSubKey(DOCX_SPEC)));
}

}  // namespace

}  // namespace kestrane
