#pragma once
// The module's identity and its lifetime counters.

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// This module's handle, saved at process attach.
extern HMODULE g_module;

// Live shim objects, and LockServer(true) calls minus LockServer(false) calls.
extern std::atomic<int32_t> g_objectCount;
extern std::atomic<int32_t> g_lockCount;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
