#pragma once
// Where a test makes up module handles: when set, GetModuleFileNameW asks it
// first of each handle. It gives the path to report, empty when the name is
// to be unreadable, and none for a handle it did not make. The product never
// sets it; the platform testing library does.

#include <optional>

#include "platform/posix/win32_types.h"
#include "platform/text.h"

namespace kestrane::posix_module {

using ModulePathOverride = std::optional<WString> (*)(HMODULE module);
extern ModulePathOverride g_modulePathOverride;

}  // namespace kestrane::posix_module
