#pragma once
// Why a smoke run failed, said once: where it stopped, its code, what it
// means and what to do next. A failing add-in retries its activation on
// every forwarded call, so the same failure comes back from many calls; the
// first of them, and the DLL's own trace of it, name the cause.

#include <optional>
#include <string>

#include "platform/win32.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"

namespace kestrane::diag {

// The first ERROR step the DLL traced during the run, with the next step it
// suggested for it (empty when the trace does not tell).
struct TracedFailure {
    std::string stage;
    std::string detail;
    std::optional<HRESULT> hr;
    std::string nextStep;
};

// What the command knows besides the calls.
struct SmokeContext {
    std::string hostTag;        // "DOCX"
    std::string moduleFile;     // the module as the user named it, for messages
    int moduleBits = 0;         // from its PE header; 0 when it is none or not known
    std::string moduleMachine;  // "x64", "x86", ...
    int toolBits = 0;           // this process's
    bool tracing = false;       // the host's diagnostics switch
    std::optional<TracedFailure> traced;
    std::string paneControlProgId;  // the host's own task pane control in the definition; empty for none
};

struct RootCause {
    std::string stage;  // the traced stage, or the call that failed
    std::optional<HRESULT> hr;
    std::string text;  // what happened, in one sentence
    std::string nextStep;
};

// None when nothing failed.
std::optional<RootCause> FindRootCause(const SmokeResult& result, const SmokeContext& context);

}  // namespace kestrane::diag
