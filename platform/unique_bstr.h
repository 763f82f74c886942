#pragma once
// A BSTR, freed exactly once with SysFreeString.

#include "platform/unique_resource.h"

using UniqueBstr = UniqueResource<BSTR, &SysFreeString>;
