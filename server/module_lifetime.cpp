#include "server/module_lifetime.h"

#include "platform/module.h"

namespace kestrane {

std::atomic<int32_t> g_lockCount{0};

HRESULT LockModule(BOOL lock) noexcept {
    if (lock) {
        ++g_lockCount;
        return S_OK;
    }
    // An unlock without its lock must not leave the count below zero, where
    // the next real lock would no longer keep the module loaded.
    int32_t count = g_lockCount.load();
    while (count > 0 && !g_lockCount.compare_exchange_weak(count, count - 1)) {}
    return S_OK;
}

}  // namespace kestrane

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        kestrane::g_module = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
