// Office's custom task pane factory through the module to real add-ins on
// Mono: one that creates a pane calls the very factory Office passed, whose
// control then comes from the module, and its failure comes back unchanged;
// one without task panes is left alone and the call succeeds.

#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/pane_control_probe.h"

namespace kestrane {

namespace {

constexpr HRESULT kNoFactoryResult = static_cast<HRESULT>(0x80040202);  // the add-in's COMException

class TaskPaneE2ETest : public InstallationTest {
protected:
    ComPtr<ICustomTaskPaneConsumer> Consumer(IDTExtensibility2* shim) {
        ComPtr<ICustomTaskPaneConsumer> consumer;
        EXPECT_EQ(S_OK, shim->QueryInterface(IID_ICustomTaskPaneConsumer, consumer.put_void()));
        return consumer;
    }

    const std::vector<std::string> activation_ = {
        "INFO dll_get_class_object", "INFO class_factory_create_instance", "INFO shim_ctor", "INFO managed_load_start",
        "INFO managed_load_paths",   "SUCCESS managed_load_complete"};
};

// The whole chain: Office's factory reaches the add-in, the add-in asks it for
// a pane with its control's ProgId, and the control Office then creates comes
// from the module, sharing the state the add-in's Connect set.
TEST_F(TaskPaneE2ETest, ConsumingAddinCreatesItsPaneThroughTheFactoryOfficePassed) {
    if (!HasTaskPanes(kInstalledHost)) GTEST_SKIP() << "this product's first host has no task panes";
    Install(AddinOf("TaskPane"));
    if (IsSkipped() || HasFatalFailure()) return;

    FakeOfficeObject application, addInInstance;
    FakeTaskPaneFactory factory(ClassObjectExport());
    SAFEARRAY* custom = nullptr;
    {
        ComPtr<IDTExtensibility2> shim = CreateShim();
        ASSERT_TRUE(shim);
        ASSERT_EQ(S_OK, shim->OnConnection(&application, ext_cm_Startup, &addInInstance, &custom));
        ComPtr<ICustomTaskPaneConsumer> consumer = Consumer(shim.get());
        ASSERT_TRUE(consumer);
        EXPECT_EQ(S_OK, consumer->CTPFactoryAvailable(&factory));
        EXPECT_EQ(kNoFactoryResult, consumer->CTPFactoryAvailable(nullptr));
    }

    // The pane pointer comes after the parent window VARIANT: arriving
    // intact, it shows the factory's slots are where the add-in calls them.
    EXPECT_EQ((std::vector<std::string>{Utf8(kInstalledHost.taskPaneControl->progId) + "|E2E pane"}), factory.created);
    ASSERT_TRUE(factory.control) << "the module made no control for the ProgId the add-in passed";
    const std::optional<PaneControlReading> reading = ReadPaneControl(factory.control.get());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->StartupNote(), reading->connectionNote) << "the control does not share the Connect's state";
    EXPECT_EQ((std::vector<std::string>{"constructed", "CTPFactoryAvailable factory=" + factory.Identity(),
                                        "control constructed", "CreateCTP gave no pane"}),
              Journal());

    std::vector<std::string> steps = activation_;
    steps.insert(steps.end(),
                 {"INFO on_connection", "SUCCESS on_connection", "INFO ctp_factory_available",
                  "INFO dll_get_class_object", "INFO task_pane_control_create", "SUCCESS task_pane_control_create",
                  "SUCCESS ctp_factory_available", "INFO ctp_factory_available", "ERROR ctp_factory_available"});
    EXPECT_EQ(steps, Steps());
    const std::vector<diag::TraceLine> trace = Trace();
    ASSERT_EQ(steps.size(), trace.size());
    EXPECT_EQ(S_OK, trace[12].hr);
    EXPECT_EQ(kNoFactoryResult, trace.back().hr);
    EXPECT_EQ("Managed CTPFactoryAvailable returned failure.", trace.back().detail);

    factory.control.reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST_F(TaskPaneE2ETest, AddinWithoutTaskPanesIsLeftAloneAndTheCallSucceeds) {
    if (!HasTaskPanes(kInstalledHost)) GTEST_SKIP() << "this product's first host has no task panes";
    const std::filesystem::path addin = AddinOf("Working");
    Install(addin, true,
            {addin.parent_path() / "KestraneE2EDependency.dll", addin.parent_path() / "plugins/KestraneE2EPlugin.dll"});
    if (IsSkipped() || HasFatalFailure()) return;

    FakeTaskPaneFactory factory(ClassObjectExport());
    {
        ComPtr<IDTExtensibility2> shim = CreateShim();
        ASSERT_TRUE(shim);
        ComPtr<ICustomTaskPaneConsumer> consumer = Consumer(shim.get());
        ASSERT_TRUE(consumer);
        EXPECT_EQ(S_OK, consumer->CTPFactoryAvailable(&factory)) << "the call activates the add-in, then succeeds";
    }
    EXPECT_TRUE(factory.created.empty());
    EXPECT_EQ(0, factory.References()) << "the factory was handed on to an add-in without task panes";
    EXPECT_EQ((std::vector<std::string>{"constructed"}), Journal());
    std::vector<std::string> steps = activation_;
    steps.push_back("INFO ctp_factory_available");
    EXPECT_EQ(steps, Steps());
    EXPECT_EQ(S_OK, CanUnloadNow());
}

// A host without task panes answers none of their interfaces, whatever its add-in implements.
TEST_F(InstallationTest, AHostWithoutTaskPanesRefusesTheConsumerFace) {
    if (HasTaskPanes(kInstalledHost)) GTEST_SKIP() << "this product's first host has task panes";
    Install(AddinOf("TaskPane"));
    if (IsSkipped() || HasFatalFailure()) return;
    ComPtr<IDTExtensibility2> shim = CreateShim();
    ASSERT_TRUE(shim);
    void* consumer = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_NOINTERFACE, shim->QueryInterface(IID_ICustomTaskPaneConsumer, &consumer));
    EXPECT_EQ(nullptr, consumer);
    SAFEARRAY* custom = nullptr;
    FakeOfficeObject application, addInInstance;
    EXPECT_EQ(S_OK, shim->OnConnection(&application, ext_cm_Startup, &addInInstance, &custom));
    EXPECT_EQ(E_NOINTERFACE, shim->QueryInterface(IID_ICustomTaskPaneConsumer, &consumer))
        << "activation changed the face set";
}

}  // namespace

}  // namespace kestrane
