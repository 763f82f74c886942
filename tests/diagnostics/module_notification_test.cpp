// The module notification: DllMain keeps the module handle it is given.

#include <gtest/gtest.h>

#include "platform/module.h"
#include "server/module_lifetime.h"

namespace kestrane {

namespace {

TEST(ModuleNotificationTest, EveryReasonReturnsTrueAndOnlyAttachSavesTheHandle) {
    HMODULE saved = g_module;
    auto* other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1000));
    EXPECT_EQ(TRUE, DllMain(other, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(other, g_module);
    g_module = saved;
    for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{DLL_PROCESS_DETACH}}) {
        EXPECT_EQ(TRUE, DllMain(other, reason, nullptr));
        EXPECT_EQ(saved, g_module);
    }
    g_module = saved;
}

}  // namespace

}  // namespace kestrane
