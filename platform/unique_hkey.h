#pragma once
// An open registry key, closed exactly once.

#include "platform/unique_resource.h"

using UniqueHKey = UniqueResource<HKEY, &RegCloseKey>;
