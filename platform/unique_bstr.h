#pragma once
// A BSTR, freed exactly once with SysFreeString.

#include "platform/unique_resource.h"

namespace kestrane {

using UniqueBstr = UniqueResource<BSTR, &SysFreeString>;

}  // namespace kestrane
