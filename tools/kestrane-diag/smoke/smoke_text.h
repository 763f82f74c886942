#pragma once
// A smoke run as people read it: the root cause and its next step first,
// then the calls, with the calls that failed alike in one line (every call in
// its own line when `verbose`), the task panes the add-in asked for, the
// callbacks Office would ignore, and the ribbon XML when asked for.

#include <optional>
#include <ostream>

#include "tools/kestrane-diag/smoke/root_cause.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"

namespace kestrane::diag {

struct SmokeTextOptions {
    bool verbose = false;
    bool showXml = false;
};

void PrintSmokeResult(const SmokeResult& result, const std::optional<RootCause>& cause, const SmokeTextOptions& options,
                      std::ostream& out);

}  // namespace kestrane::diag
