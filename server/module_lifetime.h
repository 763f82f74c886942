#pragma once
// What keeps the module loaded besides its live objects: LockServer's count,
// and the loader notification that saves the module handle.

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

// LockServer(TRUE) calls minus the LockServer(FALSE) calls that had one to undo.
namespace kestrane {

extern std::atomic<int32_t> g_lockCount;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

}  // namespace kestrane
