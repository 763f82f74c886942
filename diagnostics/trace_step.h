#pragma once
// The one call through which every part of the shim reports a step.

#include "platform/win32.h"
#include "server/host_table.h"

// With the host's switch on, overwrites the snapshot of the latest step and
// appends the step's line to "RecentTrace"; with it off, writes nothing.
// Null texts count as empty. Never fails and never throws; a view keeps
// callers from allocating for literal details.
void TraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail,
               HRESULT hr, const WChar* nextStep) noexcept;

// The history line of a step, stamped with `timestamp`.
WString BuildTraceLine(WStringView timestamp, const WChar* stage, const WChar* status, WStringView detail,
                       HRESULT hr);

// Runs a detail builder without letting an allocation failure escape a COM
// method: the step then carries an empty detail.
template <typename Build>
WString DetailOrEmpty(Build build) noexcept {
    try {
        return build();
    } catch (...) {
        return WString();
    }
}
