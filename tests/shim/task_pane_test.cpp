// Office's task pane factory: handed on unchanged to a Connect object that
// consumes it, answered with S_OK for one that does not, traced around.

#include <gtest/gtest.h>

#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

// Office's factory as the add-in receives it. Counts its references and is
// never freed by them, so a count off by one shows instead of crashing.
class FakeFactory final : public ICTPFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Returns the new count as COM does, and Release below does the same without deleting at 0.
    // The tests can therefore keep the factory on the stack and read references after the call.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCTP(BSTR, BSTR, VARIANT, CustomTaskPane**) override { return E_NOTIMPL; }

    long references = 1;  // the caller's own
};

class TaskPaneTest : public ShimTest {
protected:
    // Returns a borrowed pointer with no reference added, so addin has to stay alive while it is
    // used. The cast is valid because the addin objects here come from CreateShim, which makes
    // ShimAddin objects.
    ICustomTaskPaneConsumer* Consumer(ComPtr<IDTExtensibility2>& addin) {
        return static_cast<ShimAddin*>(addin.get())->TaskPaneFace();
    }
    // Looks up the newest Connect object on each call, so it is useful only after an activation,
    // and what it returns changes when another one happens.
    FakeConnect& connect() { return runtime().LatestConnect(); }
};

TEST_F(TaskPaneTest, FactoryReachesAConsumingConnectUnchangedAndItsResultComesBack) {
    const HRESULT comExceptionCode = static_cast<HRESULT>(0x80040201);
    struct Case {
        const char* label;
        HRESULT managed;
        TracedStep last;
    };
    // Success or failure is judged by the sign of the code and not by equality with S_OK: S_FALSE
    // is traced as SUCCESS with 0x00000001 and still reaches the caller as it is.
    const Case cases[] = {
        {"success", S_OK, {"SUCCESS", "ctp_factory_available", "Managed CTPFactoryAvailable completed.", "0x00000000"}},
        {"success code other than S_OK",
         S_FALSE,
         {"SUCCESS", "ctp_factory_available", "Managed CTPFactoryAvailable completed.", "0x00000001"}},
        {"managed exception through IDispatch",
         DISP_E_EXCEPTION,
         {"ERROR", "ctp_factory_available", "Managed CTPFactoryAvailable returned failure.", "0x80020009"}},
        {"COMException's own code",
         comExceptionCode,
         {"ERROR", "ctp_factory_available", "Managed CTPFactoryAvailable returned failure.", "0x80040201"}},
    };
    // S_OK here means that the Connect object offers the consumer interface. It has to be set
    // before the activation below, because that is when the shim asks for it.
    runtime().refusals.taskPaneConsumer = S_OK;
    ComPtr<IDTExtensibility2> addin = CreateShim(kWordWithPanes);
    SAFEARRAY* custom = nullptr;
    // Activates up front, so that after the history is cleared each case leaves just the
    // forwarding step and its result.
    ASSERT_EQ(S_OK, addin->OnAddInsUpdate(&custom));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        // A new factory for each case starts again at one reference, so an imbalance in one case
        // does not carry over into the next.
        FakeFactory factory;
        connect().results["CTPFactoryAvailable"] = c.managed;
        EXPECT_EQ(c.managed, Consumer(addin)->CTPFactoryAvailable(&factory));
        EXPECT_EQ(&factory, connect().lastFactory) << "the very pointer Office gave reaches the Connect object";
        EXPECT_EQ(1, factory.references) << "the factory's references are not balanced";
        EXPECT_EQ((std::vector<TracedStep>{{"INFO", "ctp_factory_available",
                                            "Forwarding CTPFactoryAvailable to managed Connect.", "0x00000000"},
                                           c.last}),
                  Steps());
    }
    // The last case left a failure code in place for this method, so success has to be set again
    // before the null factory is tried.
    connect().results["CTPFactoryAvailable"] = S_OK;
    EXPECT_EQ(S_OK, Consumer(addin)->CTPFactoryAvailable(nullptr));
    EXPECT_EQ(nullptr, connect().lastFactory) << "a null factory is passed on as null";
    EXPECT_EQ(1u, runtime().connects.size()) << "the calls activated more than once";
    EXPECT_EQ(6u, connect().calls.size()) << "OnAddInsUpdate and five forwarded calls";
}

// Leaves the refusal at the fake runtime's default, under which Connect does not offer the
// consumer interface. The host supports panes but this add-in has none, and that must not look
// like an error to Office.
TEST_F(TaskPaneTest, ConnectWithoutTaskPanesGetsNothingAndTheCallSucceeds) {
    ComPtr<IDTExtensibility2> addin = CreateShim(kWordWithPanes);
    FakeFactory factory;
    // Nothing has activated the add-in yet, so this call does so itself before it finds that there
    // is no consumer to forward to.
    EXPECT_EQ(S_OK, Consumer(addin)->CTPFactoryAvailable(&factory));
    EXPECT_EQ(1, factory.references);
    EXPECT_TRUE(connect().calls.empty()) << "the call reached a Connect object that does not consume task panes";
    EXPECT_EQ(4, connect().references) << "no consumer reference is held for a Connect object without one";
    EXPECT_EQ((TracedStep{"INFO", "ctp_factory_available",
                          "The managed Connect does not implement ICustomTaskPaneConsumer: the add-in has no task "
                          "panes.",
                          "0x00000000"}),
              Steps().back());
    // Index 1 from the end is the step just before the notice above. It shows that loading had
    // finished successfully by the time the missing consumer was reported.
    EXPECT_EQ("SUCCESS managed_load_complete", StageSequence().rbegin()[1]) << "a missing consumer failed activation";
}

TEST_F(TaskPaneTest, ConsumerIsOptionalWhateverTheRefusalAndHeldOnceWhenOffered) {
    // E_NOINTERFACE is the usual way to refuse. The other two codes show that no refusal of this
    // optional interface, whatever its code, may turn into a failed activation.
    for (HRESULT refusal : {E_NOINTERFACE, E_UNEXPECTED, static_cast<HRESULT>(0x80131509)}) {
        SCOPED_TRACE(ToUtf8(HResultToString(refusal)));
        runtime().Reset();
        runtime().refusals.taskPaneConsumer = refusal;
        // Declared inside the loop so that the shim is destroyed, and its references given back,
        // before the next round resets the fake runtime.
        ComPtr<IDTExtensibility2> addin = CreateShim(kWordWithPanes);
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(S_OK, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
        EXPECT_EQ(4, connect().references);
        // Compares the first five characters, the length of "ERROR", so a failing step of any
        // stage is caught.
        for (const std::string& step : StageSequence()) EXPECT_NE("ERROR", step.substr(0, 5)) << step;
    }

    runtime().Reset();
    runtime().refusals.taskPaneConsumer = S_OK;
    ComPtr<IDTExtensibility2> addin = CreateShim(kWordWithPanes);
    SAFEARRAY* custom = nullptr;
    ASSERT_EQ(S_OK, addin->OnAddInsUpdate(&custom));
    // The four references held for every Connect object, plus one for the consumer.
    EXPECT_EQ(5, connect().references);
    FakeConnect& held = connect();
    addin.reset();
    // The consumer goes first and the other four follow in the same order as for a Connect object
    // without one. The list also shows that each was released just once.
    EXPECT_EQ((std::vector<std::string>{"task pane consumer", "ribbon", "extensibility", "dispatch", "unknown"}),
              held.releases);
    EXPECT_EQ(0, held.references);
}

// The Connect object offers the interface, but this host's spec has no task panes, so the shim
// must not take it. Four references and a release list without the consumer show that the spec
// decides and not the add-in.
TEST_F(TaskPaneTest, AHostWithoutTaskPanesNeverTakesTheConsumerEvenWhenOffered) {
    runtime().refusals.taskPaneConsumer = S_OK;
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SAFEARRAY* custom = nullptr;
    ASSERT_EQ(S_OK, addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom));
    EXPECT_EQ(4, connect().references) << "the consumer was taken for a host that cannot forward the factory";
    FakeConnect& held = connect();
    addin.reset();
    EXPECT_EQ((std::vector<std::string>{"ribbon", "extensibility", "dispatch", "unknown"}), held.releases);
}

TEST_F(TaskPaneTest, DispatchThroughTheTaskPaneFaceReachesTheSameImplementation) {
    ComPtr<IDTExtensibility2> addin = CreateShim(kWordWithPanes);
    UINT count = 0;
    EXPECT_EQ(S_OK, Consumer(addin)->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    // The address of the caller's own variable arrived on the managed side, so the argument was
    // forwarded as it was and not through a local copy.
    EXPECT_EQ(&count, connect().lastDispatchArgument) << "the managed IDispatch answered";
    // The dispatch call made through this face activated the add-in, and did so once.
    EXPECT_EQ(1u, runtime().connects.size());
}

}  // namespace

}  // namespace kestrane
