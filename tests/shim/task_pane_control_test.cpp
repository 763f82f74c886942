// The task pane control's class factory: the control's own wrapper handed
// out through the activation helper, every failure traced with its code, and
// nothing held afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/control_factory.h"
#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

// The detail of the opening and success steps, and of those failures that concern the type or its
// wrapper and bring no message of their own. Failures to find or load the assembly show its path
// instead.
const std::string kControlText = "Kestrane.DOCXCOM.TaskPane (KestraneDOCX.TaskPaneControl)";

class TaskPaneControlTest : public ShimTest {
protected:
    void SetUp() override {
        ShimTest::SetUp();
        lockCountAtStart_ = g_lockCount.load();
        factory_.attach(new TaskPaneControlFactory(kWordWithPanes));
    }
    void TearDown() override {
        // The factory counts as a live object, so it has to go before ShimTest::TearDown compares
        // g_objectCount with its starting value.
        factory_.reset();
        g_lockCount = lockCountAtStart_;
        ShimTest::TearDown();
    }

    ComPtr<IClassFactory> factory_;
    int32_t lockCountAtStart_ = 0;
};

// Follows one successful creation from end to end: one activation with the expected path and type
// name, an INFO and a SUCCESS step, and a single reference that the caller owns.
TEST_F(TaskPaneControlTest, HandsOutTheControlsOwnWrapperMadeFromTheHostsAssembly) {
    void* out = nullptr;
    ASSERT_EQ(S_OK, factory_->CreateInstance(nullptr, IID_IUnknown, &out));
    ASSERT_EQ(1u, runtime().connects.size());
    FakeConnect& control = runtime().LatestConnect();
    EXPECT_EQ(control.Unknown(), out) << "the control's identity is its own wrapper, not one of ours";
    EXPECT_EQ(1, control.references) << "exactly the caller's reference";
    // The activation handle is already freed when CreateInstance returns, so the caller's COM
    // reference is all that the control's lifetime depends on.
    EXPECT_TRUE(runtime().liveHandles.empty()) << "the wrapper's reference keeps the control alive, not a handle";
    EXPECT_EQ(std::vector<WString>{FromUtf8(AssemblyPath())}, runtime().assemblyPaths);
    EXPECT_EQ(std::vector<WString>{WIDE("KestraneDOCX.TaskPaneControl")}, runtime().typeNames);
    EXPECT_EQ((std::vector<TracedStep>{{"INFO", "task_pane_control_create", kControlText, "0x00000000"},
                                       {"SUCCESS", "task_pane_control_create", kControlText, "0x00000000"}}),
              Steps());
    // Reaching 0 confirms that the factory kept no reference to the control it handed out.
    EXPECT_EQ(0u, static_cast<IUnknown*>(out)->Release());

    // Each request makes a new control; the add-in's Connect is not involved.
    ASSERT_EQ(S_OK, factory_->CreateInstance(nullptr, IID_IDispatch, &out));
    EXPECT_EQ(2u, runtime().connects.size());
    static_cast<IUnknown*>(out)->Release();
}

TEST_F(TaskPaneControlTest, EveryFailureIsTracedWithItsCodeAndHoldsNothing) {
    const HRESULT typeLoad = static_cast<HRESULT>(0x80131522);  // COR_E_TYPELOAD: the type is missing
    const std::string assembly = AssemblyPath();
    struct Case {
        const char* label;
        std::function<void(FakeRuntime&)> arrange;
        const IID* iid;
        HRESULT expected;
        std::string detail;
        const char* nextStepStart;  // what the snapshot's suggested next step begins with
    };
    // The rows follow the activation in order: finding the assembly, loading it, finding the type,
    // making the instance, then getting the interface. Each gives the code for the caller, the
    // traced detail and the start of the advice, so a new way to fail needs a row with all three.
    const Case cases[] = {
        {"assembly missing beside the module", [](FakeRuntime&) {}, &IID_IUnknown,
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), assembly, "The task pane control's assembly is missing"},
        {"runtime finds no assembly", [](FakeRuntime& r) { r.FailWith(ActivationStep::MissingAssembly); },
         &IID_IUnknown, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), assembly,
         "The task pane control's assembly is missing"},
        {"assembly did not load", [](FakeRuntime& r) { r.FailWith(ActivationStep::AssemblyNull); }, &IID_IUnknown,
         E_FAIL, assembly, "The managed runtime could not create"},
        {"type not found", [](FakeRuntime& r) { r.FailWith(ActivationStep::TypeNull); }, &IID_IUnknown,
         TYPE_E_CANTLOADLIBRARY, kControlText, "The task pane control type was not found"},
        {"no instance", [](FakeRuntime& r) { r.FailWith(ActivationStep::InstanceNull); }, &IID_IUnknown, E_FAIL,
         kControlText, "The task pane control type was not found"},
        {"the runtime's own code",
         [typeLoad](FakeRuntime& r) {
             // Here the runtime supplies both a code and a message. The code goes back to the
             // caller unchanged, and the message takes the place of kControlText as the detail.
             r.FailWith(ActivationStep::Exception, typeLoad, WIDE("System.TypeLoadException: no such type"));
         },
         &IID_IUnknown, typeLoad, "System.TypeLoadException: no such type", "The task pane control type was not found"},
        {"an exception reported with a success code",
         [](FakeRuntime& r) { r.FailWith(ActivationStep::Exception, S_OK, WIDE("odd")); }, &IID_IUnknown, E_FAIL, "odd",
         "The managed runtime could not create"},
        {"object without IUnknown",
         [](FakeRuntime& r) {
             // The reference has to be released before the pointer is cleared. Otherwise the fake
             // control would keep a count of 1 and the leak check at the end of the loop would
             // fail for a reason of the test's own making.
             r.Adjust([](ActivationOutcome& outcome) {
                 // The object is made and its handle given, but no wrapper reference comes with it.
                 outcome.unknown->Release();
                 outcome.unknown = nullptr;
             });
         },
         &IID_IUnknown, E_NOINTERFACE, kControlText, "The task pane control's COM wrapper"},
        {"interface Office asked for refused", [](FakeRuntime& r) { r.refusals.dispatch = E_NOINTERFACE; },
         &IID_IDispatch, E_NOINTERFACE, kControlText, "The task pane control's COM wrapper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the failure or refusal that the case before set up. Some rows do not call
        // FailWith, so a leftover one would decide their result.
        runtime().Reset();
        // The file is left out only for the row whose label matches this text exactly, so the two
        // strings must change together. For the other rows it is written again, which also
        // restores it after the first.
        PlaceAssembly(std::string(c.label) != "assembly missing beside the module");
        // The factory was made for kWordWithPanes, but its steps are read from the Word host's
        // key, so that is the one to empty.
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        c.arrange(runtime());
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.expected, factory_->CreateInstance(nullptr, *c.iid, &out));
        EXPECT_EQ(nullptr, out);
        const std::vector<TracedStep> steps = Steps();
        // An ASSERT because the lines below index both steps; going on with fewer would read past
        // the end of the vector.
        ASSERT_EQ(2u, steps.size());
        EXPECT_EQ((TracedStep{"INFO", "task_pane_control_create", kControlText, "0x00000000"}), steps[0]);
        EXPECT_EQ("ERROR", steps[1].status);
        EXPECT_EQ("task_pane_control_create", steps[1].stage);
        EXPECT_EQ(c.detail, steps[1].detail);
        EXPECT_EQ(ToUtf8(HResultToString(c.expected)), steps[1].hr);
        // A missing value becomes an empty string, in which the expected text is not found, so
        // absent advice fails the check just as wrong advice does.
        const WString nextStep =
            GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep")).value_or(WString());
        // Position 0 means that the advice begins with the expected words; the rest of the
        // sentence is left open.
        EXPECT_EQ(0u, nextStep.find(FromUtf8(c.nextStepStart))) << ToUtf8(nextStep);
        EXPECT_TRUE(runtime().liveHandles.empty()) << "a handle outlived the failed creation";
        for (const auto& control : runtime().connects) EXPECT_EQ(0, control->references) << "a reference leaked";
    }
}

TEST_F(TaskPaneControlTest, BadRequestsAreRefusedUntracedWithoutTouchingTheRuntime) {
    ComPtr<IDTExtensibility2> outer = CreateShim();
    // Creating the outer shim has written steps of its own. They are removed so that the empty
    // history below speaks for the refusals alone.
    DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory_->CreateInstance(outer.get(), IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory_->CreateInstance(nullptr, IID_IUnknown, nullptr));
    // Creating a shim does not activate the managed side, so an empty list covers the outer object
    // as well as both refused requests.
    EXPECT_TRUE(runtime().assemblyPaths.empty());
    EXPECT_TRUE(Steps().empty());

    // A host without task panes has no control to make.
    ComPtr<IClassFactory> none;
    // DOCX_SPEC is the host without task panes. The request itself is well formed, so the refusal
    // comes from the spec and not from the arguments.
    none.attach(new TaskPaneControlFactory(DOCX_SPEC));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, none->CreateInstance(nullptr, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_TRUE(runtime().assemblyPaths.empty());
}

TEST_F(TaskPaneControlTest, TheFactoryKeepsTheModuleLoadedAndCountsLocks) {
    EXPECT_EQ(S_FALSE, DllCanUnloadNow()) << "a live factory must keep the module";
    EXPECT_EQ(S_OK, factory_->LockServer(TRUE));
    EXPECT_EQ(lockCountAtStart_ + 1, g_lockCount.load());
    EXPECT_EQ(S_OK, factory_->LockServer(FALSE));
    // With the count already back at 0, this unlock succeeds and changes nothing. The comparison
    // below relies on lockCountAtStart_ being 0, since the floor would not stop a higher count
    // from dropping by one.
    EXPECT_EQ(S_OK, factory_->LockServer(FALSE)) << "an unlock without its lock";
    EXPECT_EQ(lockCountAtStart_, g_lockCount.load());
    factory_.reset();
    // Equal counts after the reset show that the factory was the only extra object and that it
    // gave its place back.
    EXPECT_EQ(objectCountAtStart_, g_objectCount.load());
}

}  // namespace

}  // namespace kestrane
