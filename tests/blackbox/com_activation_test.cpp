// The module as COM itself finds, loads, asks and unloads it once the three
// classes are registered, the way Office creates its add-ins.

#include <memory>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox_support.h"

namespace kestrane {

namespace {

// Steps are compared with status, stage, detail and code, in order; the time in the trace line is
// not part of a Step. An extra class object request by COM would therefore show up as a mismatch.
std::vector<Step> CreationSteps(const Host& host) {
    return {{L"INFO", L"dll_get_class_object", host.clsidText, S_OK},
            {L"INFO", L"class_factory_create_instance", L"Creating native shim COM instance.", S_OK},
            {L"INFO", L"shim_ctor", L"Native shim object constructed.", S_OK}};
}

// Unlike ModuleTest, this fixture never loads the module itself. Whatever ModuleLoaded() reports
// is thus the work of COM.
class ComActivationTest : public TracedTest {
protected:
    void SetUp() override {
        TracedTest::SetUp();
        copy_ = std::make_unique<ModuleCopy>(CurrentTestName());
        registration_ = std::make_unique<ClassRegistration>(copy_->ModulePath());
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        // Set only once CoInitialize has succeeded, since the ASSERT returns early otherwise;
        // TearDown then makes no unbalanced CoUninitialize call.
        initialized_ = true;
    }
    void TearDown() override {
        // COM gives up its modules here, before their file is deleted.
        if (initialized_) CoUninitialize();
        registration_.reset();
        copy_.reset();
        TracedTest::TearDown();
    }
    // The full path matches this test's own copy and no other Kestrane.dll that may be in the
    // process.
    bool ModuleLoaded() const { return GetModuleHandleW(copy_->ModulePath().c_str()) != nullptr; }
    const ModuleCopy& copy() const { return *copy_; }

private:
    std::unique_ptr<ModuleCopy> copy_;
    std::unique_ptr<ClassRegistration> registration_;
    bool initialized_ = false;
};

TEST_F(ComActivationTest, EveryRegisteredClassIsCreatedFromTheRegisteredFile) {
    EXPECT_FALSE(ModuleLoaded());
    for (const Host* host : kHosts) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(host->tag)));
        // Declared inside the loop so that the object is released in each round, well before
        // TearDown calls CoUninitialize.
        ComPtr<IDTExtensibility2> addin;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(host->clsid, nullptr, CLSCTX_INPROC_SERVER, kIidDTExtensibility2, addin.put_void()));
        EXPECT_TRUE(ModuleLoaded());
        EXPECT_EQ(CreationSteps(*host), TraceSteps(*host));
        EXPECT_EQ(copy().ModulePath(), TraceValue(*host, L"NativeShimModulePath"));
        EXPECT_EQ(std::wstring(ExpectedBitness()), TraceValue(*host, L"ProcessBitness"));
        ComPtr<IRibbonExtensibility> ribbon;
        EXPECT_EQ(S_OK, addin->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    }
}

TEST_F(ComActivationTest, ProgIdsLeadToTheirClasses) {
    for (const Host* host : kHosts) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(host->progId)));
        // Starts as CLSID_NULL, so a lookup that reports success without writing a class would
        // fail the comparison.
        CLSID clsid = CLSID_NULL;
        ASSERT_EQ(S_OK, CLSIDFromProgID(host->progId, &clsid));
        EXPECT_TRUE(IsEqualCLSID(host->clsid, clsid));
        ComPtr<IDispatch> addin;
        EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, addin.put_void()));
    }
}

TEST_F(ComActivationTest, RefusedInterfaceComesBackThroughCom) {
    ComPtr<IUnknown> refused;
    // The interface is asked of the new object, not of its class. The object has to be constructed
    // before it can refuse, which is why the error comes as a fourth step after shim_ctor.
    EXPECT_EQ(E_NOINTERFACE,
              CoCreateInstance(kWord.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, refused.put_void()));
    EXPECT_FALSE(refused);
    std::vector<Step> expected = CreationSteps(kWord);
    expected.push_back({L"ERROR", L"class_factory_create_instance",
                        L"Requested COM interface is not supported by the shim object.", E_NOINTERFACE});
    EXPECT_EQ(expected, TraceSteps(kWord));
}

// COM asks DllCanUnloadNow when told to free unused libraries; only a module
// without live objects and locks may go.
TEST_F(ComActivationTest, ComUnloadsTheModuleOnlyWhenItMayUnload) {
    ComPtr<IDTExtensibility2> addin;
    ASSERT_EQ(S_OK,
              CoCreateInstance(kWord.clsid, nullptr, CLSCTX_INPROC_SERVER, kIidDTExtensibility2, addin.put_void()));
    // The first argument is the unload delay; zero makes COM drop a module at once if
    // DllCanUnloadNow agrees.
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(ModuleLoaded()) << "an object is alive";
    addin.reset();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(ModuleLoaded()) << "the last object is gone";

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK,
              CoGetClassObject(kWord.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    // The lock has to outlive the factory that took it, so from here on just the module's lock
    // count keeps the DLL loaded.
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleLoaded()) << "a lock is held";
    // A second factory can give the lock back because the count belongs to the module and not to
    // one factory.
    ASSERT_EQ(S_OK,
              CoGetClassObject(kWord.clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded()) << "the lock is given back";
}

}  // namespace

}  // namespace kestrane
