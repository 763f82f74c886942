// The shim object's one identity behind its three faces, and its lifetime.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

class IdentityTest : public ShimTest {};

// Asks each face for each interface in the table and expects the same pointer whichever face was
// asked, which is what lets COM callers compare identities. The two hosts differ in one row:
// ICustomTaskPaneConsumer gives the task pane face for the host with panes and E_NOINTERFACE for
// the other.
TEST_F(IdentityTest, InterfaceRequestsThroughEveryFace) {
    // A host without task panes answers the four interfaces of before and
    // nothing else, through its two faces; a host with them adds the fifth.
    struct Host {
        const char* label;
        const AddinSpec* spec;
        bool taskPanes;
    };
    for (const Host& host :
         {Host{"host without task panes", &DOCX_SPEC, false}, Host{"host with task panes", &kWordWithPanes, true}}) {
        SCOPED_TRACE(host.label);
        ComPtr<IDTExtensibility2> addin = CreateShim(*host.spec);
        auto* shim = static_cast<ShimAddin*>(addin.get());
        void* primary = shim->PrimaryFace();
        void* ribbon = shim->RibbonFace();
        // The task pane face has an address of its own even for the host without panes. Only
        // QueryInterface hides it there, so the expected result comes from host.taskPanes and not
        // from this pointer.
        void* taskPane = shim->TaskPaneFace();
        ASSERT_NE(primary, ribbon);
        ASSERT_NE(primary, taskPane);
        ASSERT_NE(ribbon, taskPane);

        struct Case {
            const char* label;
            const IID* iid;
            void* face;  // null: refused
        };
        const Case cases[] = {
            {"IUnknown", &IID_IUnknown, primary},
            {"IDispatch", &IID_IDispatch, primary},
            {"IDTExtensibility2", &IID_IDTExtensibility2, primary},
            {"IRibbonExtensibility", &IID_IRibbonExtensibility, ribbon},
            {"ICustomTaskPaneConsumer", &IID_ICustomTaskPaneConsumer, host.taskPanes ? taskPane : nullptr},
            {"ICTPFactory", &IID_ICTPFactory, nullptr},
            {"IClassFactory", &IID_IClassFactory, nullptr},
            {"IID_NULL", &IID_NULL, nullptr},
        };
        std::vector<std::pair<const char*, IUnknown*>> faces = {{"primary", shim->PrimaryFace()},
                                                                {"ribbon", shim->RibbonFace()}};
        if (host.taskPanes) faces.emplace_back("task pane", shim->TaskPaneFace());
        for (const auto& [faceName, asked] : faces) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.label) + " via " + faceName);
                // The non-null starting value shows whether a refusal really clears the out
                // pointer: had it been left alone, it would still be 0x1 and differ from the
                // expected null.
                void* out = reinterpret_cast<void*>(0x1);
                EXPECT_EQ(c.face != nullptr ? S_OK : E_NOINTERFACE, asked->QueryInterface(*c.iid, &out));
                EXPECT_EQ(c.face, out);
                if (out != nullptr) {
                    // A granted request must add exactly one reference. With addin holding the
                    // other, giving this one back has to leave 1.
                    EXPECT_EQ(1u, static_cast<IUnknown*>(out)->Release());
                }
            }
            EXPECT_EQ(E_POINTER, asked->QueryInterface(IID_IUnknown, nullptr));
            // The host without panes would refuse this interface anyway, so E_POINTER here shows
            // that the null check comes before the interface lookup.
            EXPECT_EQ(E_POINTER, asked->QueryInterface(IID_ICustomTaskPaneConsumer, nullptr));
        }
    }
    EXPECT_TRUE(runtime().assemblyPaths.empty()) << "an interface request activated the add-in";
}

// References are added through one face and dropped through another. If a face kept a count of its
// own, the ribbon AddRef followed by the primary Release would not read 2 and then 1.
TEST_F(IdentityTest, CountsAreSharedByEveryFace) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    auto* shim = static_cast<ShimAddin*>(addin.get());
    EXPECT_EQ(2u, shim->PrimaryFace()->AddRef());
    EXPECT_EQ(1u, shim->PrimaryFace()->Release());
    EXPECT_EQ(2u, shim->RibbonFace()->AddRef());
    EXPECT_EQ(1u, shim->PrimaryFace()->Release());
    EXPECT_EQ(2u, shim->TaskPaneFace()->AddRef());
    EXPECT_EQ(1u, shim->RibbonFace()->Release());
    // The shim adds one to the module's object count as a whole, not one for each face.
    EXPECT_EQ(objectCountAtStart_ + 1, g_objectCount.load());
}

TEST_F(IdentityTest, FinalReleaseThroughTheRibbonFaceGivesBackEverythingUntraced) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SAFEARRAY* custom = nullptr;
    // This call activates the managed add-in, so there are four Connect references and one handle
    // for the destructor to give back.
    ASSERT_EQ(S_OK, addin->OnAddInsUpdate(&custom));
    FakeConnect& connect = runtime().LatestConnect();
    EXPECT_EQ(4, connect.references);

    IRibbonExtensibility* ribbon = nullptr;
    ASSERT_EQ(S_OK, addin->QueryInterface(IID_IRibbonExtensibility, reinterpret_cast<void**>(&ribbon)));
    // Drops the creating reference, so the ribbon pointer holds the last one and the object is
    // destroyed through a face other than the primary.
    addin.reset();
    // Counted after activation and before the last release, so that a step written during
    // destruction would show as a difference.
    const size_t lines = Steps().size();
    EXPECT_EQ(0u, ribbon->Release());
    EXPECT_EQ(objectCountAtStart_, g_objectCount.load());
    EXPECT_EQ((std::vector<std::string>{"ribbon", "extensibility", "dispatch", "unknown"}), connect.releases);
    EXPECT_EQ(1, runtime().releasedHandles);
    EXPECT_EQ(lines, Steps().size()) << "destruction wrote a trace step";
}

// The object stays alive through both calls, and its destructor will release once more. The totals
// must therefore stay at four interface releases and one handle after the second call.
TEST_F(IdentityTest, ReleasingManagedInterfacesTwiceReleasesNothingTheSecondTime) {
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SAFEARRAY* custom = nullptr;
    ASSERT_EQ(S_OK, addin->OnAddInsUpdate(&custom));
    auto* shim = static_cast<ShimAddin*>(addin.get());
    shim->ReleaseManagedInterfaces();
    shim->ReleaseManagedInterfaces();
    EXPECT_EQ(4u, runtime().LatestConnect().releases.size());
    EXPECT_EQ(1, runtime().releasedHandles);
}

TEST_F(IdentityTest, NeverActivatedObjectIsDestroyedWithoutManagedCalls) {
    // The temporary holds the only reference, so reset() destroys the object at once, before
    // anything has activated the managed side.
    CreateShim().reset();
    EXPECT_TRUE(runtime().connects.empty());
    EXPECT_EQ(0, runtime().releasedHandles);
}

}  // namespace

}  // namespace kestrane
