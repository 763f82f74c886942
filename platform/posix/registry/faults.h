#pragma once
// Called by every posix Reg* function once per call, with the store locked:
// counts the call and gives the error of the first fault rule that matches.

#include <optional>

#include "platform/posix/registry/testing.h"

namespace posix_registry {

std::optional<LSTATUS> CheckFault(Call call, WStringView keyPath, WStringView valueName);

}  // namespace posix_registry
