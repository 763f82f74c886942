#pragma once
// Values of every type and shape the registry can hold, for round trips.

#include <vector>

#include "platform/regedit_format.h"

namespace kestrane {

struct ValueCase {
    const char* label;
    regedit::Value value;
};

// Distinct names (ignoring case), so that all fit into one key.
std::vector<ValueCase> EveryKindOfValue();

}  // namespace kestrane
