// Object allocations that fail: the export and the factory report
// E_OUTOFMEMORY with their trace row and leave nothing allocated.
//
// This program replaces the global allocation functions so that a chosen
// non-throwing allocation fails; it is a program of its own for that reason.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/shim/shim_fixture.h"

// The replaced allocation functions are the program's global ones.
namespace {
std::atomic<bool> g_failNothrowNew{false};
std::atomic<long> g_liveAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    ++g_liveAllocations;
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowNew.exchange(false)) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++g_liveAllocations;
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    --g_liveAllocations;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace kestrane {
namespace {

class AllocationFailureTest : public ShimTest {};

TEST_F(AllocationFailureTest, ClassFactoryAllocation) {
    g_failNothrowNew = true;
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_OUTOFMEMORY, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_FALSE(g_failNothrowNew.load()) << "the factory was not made with a non-throwing allocation";
    const std::vector<TracedStep> steps = Steps();
    ASSERT_EQ(2u, steps.size());
    EXPECT_EQ((TracedStep{"ERROR", "dll_get_class_object", "Native allocation failed.", "0x8007000E"}), steps[1]);
    EXPECT_EQ(WString(WIDE("System memory allocation failed while creating the class factory.")),
              GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep")));
}

TEST_F(AllocationFailureTest, ShimObjectAllocation) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
    const int32_t objects = g_objectCount.load();

    g_failNothrowNew = true;
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_FALSE(g_failNothrowNew.load());
    EXPECT_EQ(objects, g_objectCount.load()) << "a constructor ran for storage that was never given";
    EXPECT_EQ((std::vector<TracedStep>{
                  {"INFO", "class_factory_create_instance", "Creating native shim COM instance.", "0x00000000"},
                  {"ERROR", "class_factory_create_instance", "Native allocation failed.", "0x8007000E"}}),
              Steps());
}

TEST_F(AllocationFailureTest, NothingStaysAllocated) {
    // With the switch off the registry allocates nothing, so every
    // allocation made by a failing call must be given back by its end.
    SetSwitch(DOCX_SPEC, false);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    void* out = nullptr;
    const long live = g_liveAllocations.load();
    g_failNothrowNew = true;
    EXPECT_EQ(E_OUTOFMEMORY, DllGetClassObject(CLSID_DOCX, IID_IClassFactory, &out));
    EXPECT_EQ(live, g_liveAllocations.load());
    g_failNothrowNew = true;
    EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IID_IUnknown, &out));
    EXPECT_EQ(live, g_liveAllocations.load());
}

}  // namespace

}  // namespace kestrane
