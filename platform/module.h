#pragma once
// This module's identity: its handle, its file, and how many of its COM
// objects are alive.

#include <atomic>
#include <cstdint>

#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

// This module's handle, saved at process attach.
extern HMODULE g_module;

// Live COM objects of this module (shim objects and class factories).
extern std::atomic<int32_t> g_objectCount;

// The full path of this module's file, however long; empty when it cannot be read.
WString GetModulePath();

// The folder of GetModulePath(), without the separator; the whole path when
// it holds no "\" or "/".
WString GetModuleDirectory();

// The same folder of a module path already read: the whole path when it
// holds no separator.
WString DirectoryOrWholePath(WStringView modulePath);

}  // namespace kestrane
