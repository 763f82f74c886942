#pragma once
// An open registry key, closed exactly once.

#include "platform/unique_resource.h"

namespace kestrane {

using UniqueHKey = UniqueResource<HKEY, &RegCloseKey>;

}  // namespace kestrane
