// The two exports and the class factory.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/shim/shim_fixture.h"

namespace kestrane {

namespace {

class ServerTest : public ShimTest {
protected:
    // g_lockCount is global and outlives a test. It is saved here and put back in TearDown, so a
    // test that stops between a lock and its unlock does not change the next one's unload answers.
    void SetUp() override {
        ShimTest::SetUp();
        lockCountAtStart_ = g_lockCount.load();
    }
    void TearDown() override {
        g_lockCount = lockCountAtStart_;
        ShimTest::TearDown();
    }
    int32_t lockCountAtStart_ = 0;
};

// A class outside the table leaves no trace step, while a known class asked for a wrong interface
// leaves the opening INFO and an ERROR. Both must set the out pointer to null.
TEST_F(ServerTest, ClassObjectRequests) {
    const CLSID unknownClass = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    struct Case {
        const char* label;
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
        std::vector<std::string> trace;
    };
    const std::vector<Case> cases = {
        {"factory interface", &CLSID_DOCX, &IID_IClassFactory, S_OK, {"INFO dll_get_class_object"}},
        {"IUnknown", &CLSID_DOCX, &IID_IUnknown, S_OK, {"INFO dll_get_class_object"}},
        {"IDispatch refused",
         &CLSID_DOCX,
         &IID_IDispatch,
         E_NOINTERFACE,
         {"INFO dll_get_class_object", "ERROR dll_get_class_object"}},
        {"class outside the table", &unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the history so that StageSequence() sees only this case's steps and not those of
        // the cases before it.
        DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.expected, DllGetClassObject(*c.clsid, *c.iid, &out));
        EXPECT_EQ(c.trace, StageSequence());
        // A failing HRESULT has its top bit set and is negative as a signed number, so this picks
        // out the refused cases.
        if (c.expected < 0) {
            EXPECT_EQ(nullptr, out);
            continue;
        }
        ASSERT_NE(nullptr, out);
        auto* factory = static_cast<IClassFactory*>(out);
        // The factory comes back with one reference, the caller's. The counts therefore run 2, 1,
        // 0, and the last release ends it.
        EXPECT_EQ(2u, factory->AddRef());
        EXPECT_EQ(1u, factory->Release());
        EXPECT_EQ(0u, factory->Release());
    }
}

// SetUp turns on the switch for the Word host only. The first request therefore leaves nothing in
// this host's history, and the two steps expected below come from the second request alone.
TEST_F(ServerTest, RefusedFactoryInterfaceIsTracedWithItsCode) {
    void* out = nullptr;
    ASSERT_EQ(E_NOINTERFACE, DllGetClassObject(CLSID_XLSX, IID_IDispatch, &out));
    SetSwitch(XLSX_SPEC, true);
    ASSERT_EQ(E_NOINTERFACE, DllGetClassObject(CLSID_XLSX, IID_IDispatch, &out));
    EXPECT_EQ(
        (std::vector<TracedStep>{
            {"INFO", "dll_get_class_object", "{0D0D2A2E-04F6-4D8B-A6D9-4EEA03B8D091}", "0x00000000"},
            {"ERROR", "dll_get_class_object", "Requested class factory interface is not available.", "0x80004002"}}),
        Steps(XLSX_SPEC));
    EXPECT_EQ(WString(WIDE("Office requested an unexpected class-factory interface.")),
              GetString(GetNativeTraceSubKey(XLSX_SPEC), WIDE("SuggestedNextStep")));
    // Word's switch is on, so an empty history here shows that the steps are filed under the host
    // whose class was asked for.
    EXPECT_TRUE(Steps(DOCX_SPEC).empty());
}

TEST_F(ServerTest, NullOutPointerIsRefusedBeforeAnythingElse) {
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, nullptr));
    const CLSID unknownClass = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // This class is unknown too, yet the answer is E_POINTER and not CLASS_E_CLASSNOTAVAILABLE, so
    // the pointer check comes before the class lookup.
    EXPECT_EQ(E_POINTER, DllGetClassObject(unknownClass, IID_IClassFactory, nullptr));
    // The Word switch is on, so a missing key means the refusal came before any tracing, not that
    // tracing was off.
    EXPECT_FALSE(KeyPresent(GetNativeTraceSubKey(DOCX_SPEC)));
}

TEST_F(ServerTest, EveryRequestGetsItsOwnFactory) {
    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_PPTX, IID_IClassFactory, first.put_void()));
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_PPTX, IID_IClassFactory, second.put_void()));
    EXPECT_NE(first.get(), second.get());
    void* same = nullptr;
    // Asking for IUnknown must give back the factory's own address. The request also adds a
    // reference, which is released below so that the ComPtr keeps the only one.
    EXPECT_EQ(S_OK, first->QueryInterface(IID_IUnknown, &same));
    EXPECT_EQ(first.get(), same);
    static_cast<IUnknown*>(same)->Release();
    // same still holds the earlier pointer at this point, so the null check that follows shows
    // that a refusal overwrites it.
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_IDispatch, &same));
    EXPECT_EQ(nullptr, same);
    EXPECT_EQ(E_POINTER, first->QueryInterface(IID_IUnknown, nullptr));
}

// A caller may hold a factory without locking the server: unloading the
// module under it would crash its next call.
TEST_F(ServerTest, AFactoryHoldsTheModuleUntilItsLastRelease) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    // No lock has been taken, so the live factory alone is what makes the answer S_FALSE.
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    factory->AddRef();
    // A release that is not the last must leave the module held. Only reset(), which drops the
    // remaining reference, lets the answer become S_OK.
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    factory.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ServerTest, UnloadAnswerFollowsLocksAndAnUnlockWithoutALockUndoesNothing) {
    // The table below lists absolute lock counts, and the unload answers depend on the total, so
    // the test makes sense only when it starts from 0.
    ASSERT_EQ(0, lockCountAtStart_);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    // Taken out of the ComPtr so that the result of the last Release can be read, which reset()
    // does not return.
    IClassFactory* held = factory.detach();
    held->LockServer(TRUE);
    EXPECT_EQ(0u, held->Release()) << "the lock alone now holds the module";
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    // This unlock goes through a different factory from the one that locked, which is gone by now.
    // It works because the lock count belongs to the module and not to a factory.
    factory->LockServer(FALSE);
    // Starting from 0 the count goes 1, 0, 1, 0, 0, 1, 0. The value 2 counts as a lock because a
    // BOOL is true for any nonzero value. If the fifth step went to -1, the next lock would only
    // reach 0 and would not hold the module.
    const std::vector<std::pair<BOOL, int32_t>> steps = {
        {TRUE, 1},  {FALSE, 0}, {2, 1}, {FALSE, 0}, {FALSE, 0},  // unbalanced: the count stays at 0
        {TRUE, 1},                                               // so one lock holds the module again
        {FALSE, 0},
    };
    for (const auto& [lock, count] : steps) {
        EXPECT_EQ(S_OK, factory->LockServer(lock));
        EXPECT_EQ(count, g_lockCount.load()) << "after LockServer(" << lock << ")";
    }
    factory.reset();
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

TEST_F(ServerTest, CreateInstanceArgumentChecks) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    // A non-null outer object is what asks for aggregation; the shim is just a convenient one.
    // Creating it writes trace steps and raises the object count, so the history is cleared and
    // the count read only afterwards.
    ComPtr<IDTExtensibility2> outer = CreateShim();
    DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
    const int32_t objects = g_objectCount.load();

    // Both arguments are bad here, and E_POINTER wins: without an out pointer there is nowhere to
    // write the null that the aggregation refusal stores.
    EXPECT_EQ(E_POINTER, factory->CreateInstance(outer.get(), IID_IUnknown, nullptr));
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.get(), IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(objects, g_objectCount.load());
    EXPECT_TRUE(Steps().empty());
}

TEST_F(ServerTest, UnsupportedInterfaceDestroysTheNewObjectAndTracesWhy) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
    const int32_t objects = g_objectCount.load();
    void* out = reinterpret_cast<void*>(0x1);
    // The factory answers IClassFactory but the shim does not, so the object is built first and
    // refused afterwards. The shim_ctor step below proves it existed, and the unchanged object
    // count proves it was destroyed.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(objects, g_objectCount.load());
    EXPECT_EQ((std::vector<TracedStep>{
                  {"INFO", "class_factory_create_instance", "Creating native shim COM instance.", "0x00000000"},
                  {"INFO", "shim_ctor", "Native shim object constructed.", "0x00000000"},
                  {"ERROR", "class_factory_create_instance",
                   "Requested COM interface is not supported by the shim object.", "0x80004002"}}),
              Steps());
    EXPECT_TRUE(runtime().assemblyPaths.empty());
}

// Eight threads make 20000 balanced rounds each, 160000 in all. A counter that lost even one
// update would not come back to its starting value.
TEST_F(ServerTest, CountsStayExactUnderConcurrentCalls) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    ComPtr<IDTExtensibility2> addin = CreateShim();
    SetSwitch(DOCX_SPEC, false);  // the registry is not the subject here
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                addin->AddRef();
                factory->AddRef();
                // Each unlock follows a lock by the same thread, so the count cannot be 0 when an
                // unlock runs and the floor at 0 cannot hide an error.
                factory->LockServer(TRUE);
                factory->LockServer(FALSE);
                factory->Release();
                addin->Release();
            }
        });
    // The threads use the local variables by reference, so all of them must finish before the
    // counts are read and the locals go away.
    for (auto& thread : threads) thread.join();
    // AddRef returning 2 means the count was exactly 1 before it, the reference held by the
    // ComPtr.
    EXPECT_EQ(2u, addin->AddRef());
    EXPECT_EQ(1u, addin->Release());
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(lockCountAtStart_, g_lockCount.load());
}

}  // namespace

}  // namespace kestrane
