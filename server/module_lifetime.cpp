#include "server/module_lifetime.h"

#include "platform/module.h"

namespace kestrane {

std::atomic<int32_t> g_lockCount{0};

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

}  // namespace kestrane
