/*
 * Saves the module handle at process attach, turns off per-thread notifications and starts both
 * counters at zero.
 */
#include "server/module.h"

HMODULE g_module = nullptr;
std::atomic<int32_t> g_objectCount{0};
std::atomic<int32_t> g_lockCount{0};

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
