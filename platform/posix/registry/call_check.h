#pragma once
// The one place a test reaches into the posix Reg* functions: when a check
// is set, each call hands it its kind and the key it names, once, with the
// store locked, and fails with the error it gives. The product never sets
// it; the platform testing library does, to count calls and inject faults.

#include <optional>

#include "platform/posix/win32_types.h"
#include "platform/text.h"

namespace kestrane::posix_registry {

enum class Call { OpenKey, CreateKey, QueryValue, SetValue, DeleteValue, DeleteKey, EnumKey, EnumValue, CloseKey };

using CallCheck = std::optional<LSTATUS> (*)(Call call, WStringView keyPath, WStringView valueName);
// Null unless a test library is linked; read with the store locked.
extern CallCheck g_callCheck;

}  // namespace kestrane::posix_registry
