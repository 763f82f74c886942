// The shim object's interface table through the module, its faces as Office
// gets them: every face hands out the primary face for the add-in interfaces,
// the ribbon face for the ribbon, and, in a host with task panes, the task
// pane face for the consumer; every other request is refused with a null out
// pointer. Activating the add-in changes none of it.

#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"

namespace kestrane {

namespace {

// Declared from their published definitions; the shim answers neither.
constexpr IID kIidDispatchEx = {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}};

enum class Face { Primary, Ribbon, TaskPane, Refused };

struct Request {
    const char* label;
    const IID* iid;
    Face face;
};

TEST_F(InstallationTest, EveryFaceAnswersOneInterfaceTableBeforeAndAfterActivation) {
    Install(AddinOf("TaskPane"));
    if (IsSkipped() || HasFatalFailure()) return;
    const bool taskPanes = HasTaskPanes(kInstalledHost);
    const Request requests[] = {
        {"IUnknown", &IID_IUnknown, Face::Primary},
        {"IDispatch", &IID_IDispatch, Face::Primary},
        {"IDTExtensibility2", &IID_IDTExtensibility2, Face::Primary},
        {"IRibbonExtensibility", &IID_IRibbonExtensibility, Face::Ribbon},
        {"ICustomTaskPaneConsumer", &IID_ICustomTaskPaneConsumer, taskPanes ? Face::TaskPane : Face::Refused},
        // The factory Office hands the consumer is Office's, never the add-in's.
        {"ICTPFactory", &IID_ICTPFactory, Face::Refused},
        {"IClassFactory", &IID_IClassFactory, Face::Refused},
        {"IDispatchEx", &kIidDispatchEx, Face::Refused},
        {"IID_NULL", &IID_NULL, Face::Refused},
    };

    ComPtr<IDTExtensibility2> shim = CreateShim();
    ASSERT_TRUE(shim);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, shim->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()));
    ComPtr<ICustomTaskPaneConsumer> taskPane;
    if (taskPanes) {
        ASSERT_EQ(S_OK, shim->QueryInterface(IID_ICustomTaskPaneConsumer, taskPane.put_void()));
    }
    struct Faced {
        const char* label;
        Face face;
        IUnknown* pointer;  // null: the host has no such face
    };
    const Faced faces[] = {{"primary", Face::Primary, shim.get()},
                           {"ribbon", Face::Ribbon, ribbon.get()},
                           {"task pane", Face::TaskPane, taskPane.get()}};
    EXPECT_NE(faces[0].pointer, faces[1].pointer);
    EXPECT_NE(faces[0].pointer, faces[2].pointer);
    EXPECT_NE(faces[1].pointer, faces[2].pointer);
    auto pointerOf = [&](Face face) -> void* {
        for (const Faced& faced : faces) {
            if (faced.face == face) return faced.pointer;
        }
        return nullptr;
    };

    auto checkTable = [&](const char* phase) {
        for (const Faced& asked : faces) {
            if (asked.pointer == nullptr) continue;
            for (const Request& request : requests) {
                SCOPED_TRACE(std::string(request.label) + " asked of the " + asked.label + " face " + phase);
                void* out = reinterpret_cast<void*>(0x1);
                EXPECT_EQ(request.face == Face::Refused ? E_NOINTERFACE : S_OK,
                          asked.pointer->QueryInterface(*request.iid, &out));
                EXPECT_EQ(pointerOf(request.face), out);
                if (out != nullptr) static_cast<IUnknown*>(out)->Release();
            }
            EXPECT_EQ(E_POINTER, asked.pointer->QueryInterface(IID_IUnknown, nullptr));
        }
    };
    checkTable("before activation");
    SAFEARRAY* custom = nullptr;
    FakeOfficeObject application, addInInstance;
    ASSERT_EQ(S_OK, shim->OnConnection(&application, ext_cm_Startup, &addInInstance, &custom));
    checkTable("after activation");
}

}  // namespace

}  // namespace kestrane
