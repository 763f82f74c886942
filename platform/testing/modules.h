#pragma once
// Test controls for module identity: handles that name a chosen file, or
// whose file name cannot be read.

#include "platform/posix/win32_types.h"
#include "platform/text.h"

namespace kestrane::posix_module {

// A handle for which GetModuleFileNameW reports `path`.
HMODULE FakeModule(const WString& path);
// A handle for which GetModuleFileNameW fails and returns 0.
HMODULE UnreadableModule();

}  // namespace kestrane::posix_module
