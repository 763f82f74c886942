// The task pane control through the module with real add-ins on Mono, as
// Office creates it by its class: the control's own COM wrapper, made from the
// add-in's assembly in the folder and sharing the Connect's static state in
// one domain, whether or not the add-in was loaded first and across the
// module's unload; and a control the module cannot make (its type missing from
// the assembly, the assembly missing, the interface asked for refused),
// refused with the runtime's code, traced, and holding nothing.
//
// What a real runtime does not let a test see, the wrapper's reference count
// and the handle the activation helper hands back with it, is covered with the
// stand-in runtime in tests/shim/task_pane_control_test.cpp, failure step by
// failure step.

#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/pane_control_probe.h"

namespace kestrane {

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAddinConnected = {
    "INFO dll_get_class_object", "INFO class_factory_create_instance", "INFO shim_ctor",     "INFO managed_load_start",
    "INFO managed_load_paths",   "SUCCESS managed_load_complete",      "INFO on_connection", "SUCCESS on_connection"};

// The add-in's own interfaces, which the control's wrapper must not answer:
// the control is the add-in's object, not ours nor its Connect.
const IID* const kAddinInterfaces[] = {&IID_IDTExtensibility2, &IID_IRibbonExtensibility, &IID_ICustomTaskPaneConsumer};

std::string ControlText() {
    return Utf8(kInstalledHost.taskPaneControl->progId) + " (" + Utf8(kInstalledHost.taskPaneControl->managedTypeName) +
           ")";
}

class TaskPaneControlE2ETest : public InstallationTest {
protected:
    void SetUp() override {
        InstallationTest::SetUp();
        if (!HasTaskPanes(kInstalledHost)) GTEST_SKIP() << "this product's first host has no task panes";
    }

    // The control's class object, as COM gets it from the module.
    ComPtr<IClassFactory> ControlFactory() {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK,
                  ClassObjectExport()(kInstalledHost.taskPaneControl->clsid, IID_IClassFactory, factory.put_void()));
        return factory;
    }

    // Connects a new shim object as Office does at startup.
    ComPtr<IDTExtensibility2> ConnectedShim() {
        ComPtr<IDTExtensibility2> shim = CreateShim();
        SAFEARRAY* custom = nullptr;
        if (shim) {
            EXPECT_EQ(S_OK, shim->OnConnection(&application_, ext_cm_Startup, &addInInstance_, &custom));
        }
        return shim;
    }

    FakeOfficeObject application_, addInInstance_;
};

TEST_F(TaskPaneControlE2ETest, ComesFromTheModuleAsItsOwnWrapperAndSeesTheConnectsState) {
    Install(AddinOf("TaskPane"));
    if (IsSkipped() || HasFatalFailure()) return;

    std::vector<std::string> steps = kAddinConnected;
    {
        ComPtr<IDTExtensibility2> shim = ConnectedShim();
        ASSERT_TRUE(shim);
        ComPtr<IUnknown> shimIdentity;
        ASSERT_EQ(S_OK, shim->QueryInterface(IID_IUnknown, shimIdentity.put_void()));
        ComPtr<IClassFactory> factory = ControlFactory();
        ASSERT_TRUE(factory);
        steps.push_back("INFO dll_get_class_object");

        // Office asks for IUnknown; a script host asks for IDispatch.
        std::vector<ComPtr<IUnknown>> controls;
        for (const auto& [label, iid] :
             {std::pair{"IUnknown", &IID_IUnknown}, std::pair{"IDispatch", &IID_IDispatch}}) {
            SCOPED_TRACE(std::string("control asked for as ") + label);
            ComPtr<IUnknown> asked;
            ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, *iid, asked.put_void()));
            ASSERT_TRUE(asked);
            steps.insert(steps.end(), {"INFO task_pane_control_create", "SUCCESS task_pane_control_create"});

            ComPtr<IUnknown> identity;
            ASSERT_EQ(S_OK, asked->QueryInterface(IID_IUnknown, identity.put_void()));
            if (iid == &IID_IUnknown) {
                EXPECT_EQ(asked.get(), identity.get()) << "the control's identity is not its own";
            }
            EXPECT_NE(shimIdentity.get(), identity.get());
            for (const IID* refused : kAddinInterfaces) {
                void* out = reinterpret_cast<void*>(0x1);
                EXPECT_EQ(E_NOINTERFACE, identity->QueryInterface(*refused, &out));
                EXPECT_EQ(nullptr, out);
            }

            const std::optional<PaneControlReading> reading = ReadPaneControl(identity.get());
            ASSERT_TRUE(reading);
            EXPECT_EQ(reading->StartupNote(), reading->connectionNote)
                << "the control does not share the Connect's state";
            EXPECT_TRUE(fs::equivalent(AssemblyPath(), reading->assemblyLocation)) << reading->assemblyLocation;

            // Where the runtime's wrappers carry out Invoke, a script reads
            // the same; Mono's own on Linux refuse it.
            const DispatchedNote dispatched = NoteThroughDispatch(identity.get());
            EXPECT_EQ(kWrappersInvoke ? S_OK : E_NOTIMPL, dispatched.hr);
            if (kWrappersInvoke) {
                EXPECT_EQ(reading->connectionNote, dispatched.note);
            }
            controls.push_back(std::move(identity));
        }
        EXPECT_NE(controls[0].get(), controls[1].get()) << "each request makes a control of its own";
    }
    EXPECT_EQ((std::vector<std::string>{"constructed", "control constructed", "control constructed"}), Journal());
    EXPECT_EQ(steps, Steps());
    for (const diag::TraceLine& line : Trace()) {
        if (line.stage == "task_pane_control_create") {
            EXPECT_EQ(ControlText(), line.detail);
        }
    }
    EXPECT_EQ(S_OK, CanUnloadNow()) << "every reference is released";
}

TEST_F(TaskPaneControlE2ETest, MadeBeforeTheAddinLoadsComesFromTheFoldersAssemblyAndOutlivesTheModule) {
    Install(AddinOf("TaskPane"));
    if (IsSkipped() || HasFatalFailure()) return;

    ComPtr<IUnknown> control;
    {
        ComPtr<IClassFactory> factory = ControlFactory();
        ASSERT_TRUE(factory);
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, control.put_void()));
    }
    std::optional<PaneControlReading> reading = ReadPaneControl(control.get());
    ASSERT_TRUE(reading);
    EXPECT_EQ("", reading->connectionNote);
    EXPECT_TRUE(fs::equivalent(AssemblyPath(), reading->assemblyLocation)) << reading->assemblyLocation;
    EXPECT_EQ((std::vector<std::string>{"control constructed"}), Journal());
    const std::vector<std::string> controlSteps = {"INFO dll_get_class_object", "INFO task_pane_control_create",
                                                   "SUCCESS task_pane_control_create"};
    EXPECT_EQ(controlSteps, Steps());

    // The control runs in the runtime, not in the module, so it does not hold
    // the module: COM may unload it and load it again for the add-in, which
    // is then the very assembly the control came from, and the control sees
    // what its Connect sets.
    EXPECT_EQ(S_OK, CanUnloadNow());
    ReloadModule();
    if (HasFatalFailure()) return;
    {
        ComPtr<IDTExtensibility2> shim = ConnectedShim();
        ASSERT_TRUE(shim);
    }
    reading = ReadPaneControl(control.get());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->StartupNote(), reading->connectionNote);
    EXPECT_EQ((std::vector<std::string>{"control constructed", "constructed"}), Journal());
    std::vector<std::string> steps = controlSteps;
    steps.insert(steps.end(), kAddinConnected.begin(), kAddinConnected.end());
    EXPECT_EQ(steps, Steps());
    control.reset();
    EXPECT_EQ(S_OK, CanUnloadNow());
}

enum class Named { ControlType, ControlText, AssemblyPath, ThrownMessage };

struct MissingControl {
    const char* name;
    const char* scenario;  // the add-in installed; null: none
    bool addinConnectedFirst;
    const IID* asked;
    uint32_t hresult;
    Named detailNames;         // what the error's detail holds
    const char* journalEntry;  // what the add-in noted when not connected first; null: nothing
};

void PrintTo(const MissingControl& missing, std::ostream* out) { *out << missing.name; }

// A type missing from the assembly is the runtime's TypeLoadException, the
// same code on Mono and on Wine's, whose text names the type; whether the
// add-in's assembly is loaded by then makes no difference. A missing assembly
// is found before the runtime is asked. A control whose wrapper refuses what
// was asked for is made, then dropped.
const MissingControl kMissingControls[] = {
    {"TypeAbsentBeforeTheAddinLoads", "Working", false, &IID_IUnknown, 0x80131522, Named::ControlType, nullptr},
    {"TypeAbsentFromTheLoadedAddin", "Working", true, &IID_IUnknown, 0x80131522, Named::ControlType, nullptr},
    {"AssemblyMissing", nullptr, false, &IID_IUnknown, 0x80070002, Named::AssemblyPath, nullptr},
    {"InterfaceRefused", "TaskPane", false, &IID_IDTExtensibility2, 0x80004002, Named::ControlText,
     "control constructed"},
    // The runtime wraps what the constructor threw: the code is its TargetInvocationException's.
    {"ConstructorThrows", "ThrowingConstructor", false, &IID_IUnknown, 0x80131604, Named::ThrownMessage, nullptr},
};

constexpr HRESULT kWorkingBeginShutdown = static_cast<HRESULT>(0x80041234);  // what Working's OnBeginShutdown gives

class MissingControlTest : public TaskPaneControlE2ETest, public ::testing::WithParamInterface<MissingControl> {};

TEST_P(MissingControlTest, FailsWithTheRuntimesCodeTracedAndHoldsNothing) {
    const MissingControl& missing = GetParam();
    const fs::path addin = missing.scenario ? AddinOf(missing.scenario) : fs::path();
    std::vector<fs::path> companions;
    // The working add-in loads its plugin at OnConnection.
    if (missing.scenario && std::string_view(missing.scenario) == "Working")
        companions = {addin.parent_path() / "KestraneE2EDependency.dll",
                      addin.parent_path() / "plugins/KestraneE2EPlugin.dll"};
    Install(addin, true, companions);
    if (IsSkipped() || HasFatalFailure()) return;

    const HRESULT expected = static_cast<HRESULT>(missing.hresult);
    std::vector<std::string> steps;
    {
        ComPtr<IDTExtensibility2> shim;
        if (missing.addinConnectedFirst) {
            shim = ConnectedShim();
            ASSERT_TRUE(shim);
            steps = kAddinConnected;
        }
        ComPtr<IClassFactory> factory = ControlFactory();
        ASSERT_TRUE(factory);
        void* control = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(expected, factory->CreateInstance(nullptr, *missing.asked, &control));
        EXPECT_EQ(nullptr, control);
        steps.insert(steps.end(),
                     {"INFO dll_get_class_object", "INFO task_pane_control_create", "ERROR task_pane_control_create"});
        EXPECT_EQ(steps, Steps());
        const std::vector<diag::TraceLine> trace = Trace();
        ASSERT_EQ(steps.size(), trace.size());
        EXPECT_EQ(expected, trace.back().hr);
        switch (missing.detailNames) {
        case Named::ControlType:
            EXPECT_NE(std::string::npos,
                      trace.back().detail.find(Utf8(kInstalledHost.taskPaneControl->managedTypeName)))
                << trace.back().detail;
            break;
        case Named::ControlText: EXPECT_EQ(ControlText(), trace.back().detail); break;
        case Named::AssemblyPath: EXPECT_EQ(Utf8(AssemblyPath()), trace.back().detail); break;
        case Named::ThrownMessage:
            EXPECT_NE(std::string::npos, trace.back().detail.find("the end-to-end control refuses to be created"))
                << trace.back().detail;
            break;
        }

        // The failed control leaves the add-in as it was.
        if (shim) {
            SAFEARRAY* custom = nullptr;
            EXPECT_EQ(kWorkingBeginShutdown, shim->OnBeginShutdown(&custom));
        }
        EXPECT_EQ(S_FALSE, CanUnloadNow()) << "the control's live class object keeps the module";
    }
    // The connected add-in notes its own steps; alone, the control's creation notes only the control's.
    if (!missing.addinConnectedFirst) {
        std::vector<std::string> noted;
        if (missing.journalEntry) noted.push_back(missing.journalEntry);
        EXPECT_EQ(noted, Journal());
    }
    EXPECT_EQ(S_OK, CanUnloadNow()) << "the failed creation left an object or a lock behind";
}

INSTANTIATE_TEST_SUITE_P(Mono, MissingControlTest, ::testing::ValuesIn(kMissingControls),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
