#pragma once
// What keeps the module loaded besides its live objects: LockServer's count,
// and the loader notification that saves the module handle.

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

namespace kestrane {

// LockServer(TRUE) calls minus the LockServer(FALSE) calls that had one to undo.
extern std::atomic<int32_t> g_lockCount;

// IClassFactory::LockServer for every factory of the module: counts a lock,
// or undoes one.
HRESULT LockModule(BOOL lock) noexcept;

}  // namespace kestrane

// The loader's notification, by the system's name.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
