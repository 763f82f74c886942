#pragma once
// The road of a typical Word start, played against whatever the registry and
// the fake runtime are set to do: every COM result and the ribbon XML.

#include <vector>

#include "platform/win32.h"

namespace kestrane {

struct WordStartOutcome {
    std::vector<HRESULT> results;  // one per call, in the order made
    WString ribbonXml;
    bool operator==(const WordStartOutcome&) const = default;
};

// Stops early, with the results so far, when a call gives no object to go on with.
WordStartOutcome PlayWordStart();

}  // namespace kestrane
