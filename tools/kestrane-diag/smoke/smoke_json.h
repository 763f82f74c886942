#pragma once
// A smoke run's fields in the JSON host entry: every call, the ribbon XML
// and its callbacks, the task panes, and the root cause.

#include <optional>

#include "tools/kestrane-diag/cli/json_output.h"
#include "tools/kestrane-diag/smoke/root_cause.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"

namespace kestrane::diag {

// "calls", "ribbonXml", "ribbonXmlError", "callbacks", "taskPanes" and "rootCause", added to `entry`.
void AddSmokeJson(const SmokeResult& result, const std::optional<RootCause>& cause, Json& entry);

}  // namespace kestrane::diag
