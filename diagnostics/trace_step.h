#pragma once
// The one call through which every part of the shim reports a step.

#include "platform/win32.h"
#include "server/host_table.h"

// With the host's switch on, overwrites the snapshot of the latest step and
// appends the step's line to "RecentTrace"; with it off, writes nothing.
// Null texts count as empty. Never fails and never throws.
void TraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, const WString& detail,
               HRESULT hr, const WChar* nextStep) noexcept;

// The history line of a step, stamped with `timestamp`.
WString BuildTraceLine(const WString& timestamp, const WChar* stage, const WChar* status,
                       const WString& detail, HRESULT hr);
