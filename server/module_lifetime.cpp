#include "server/module_lifetime.h"

#include "platform/module.h"

namespace kestrane {

std::atomic<int32_t> g_lockCount{0};

}  // namespace kestrane

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        kestrane::g_module = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
