#pragma once
// The one call through which every part of the shim reports a step, and
// what it does in order: read the switch, write the snapshot of the latest
// step, append the step's line to the history (which reads the switch again,
// so that a switch turned off mid-step keeps the line out).

#include <cstddef>

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_vocabulary.h"
#include "hosts/host_table.h"
#include "platform/win32.h"

namespace kestrane {

// With the host's switch on, overwrites the snapshot of the latest step and
// appends the step's line to "RecentTrace"; with it off, writes nothing.
// Null texts count as empty. Never fails and never throws; a view keeps
// callers from allocating for literal details.
void TraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr,
               const WChar* nextStep) noexcept;

// A step in the trace's own words; what the shim itself reports.
inline void TraceStep(const AddinSpec& spec, TraceStage stage, TraceStatus status, WStringView detail, HRESULT hr,
                      const WChar* nextStep) noexcept {
    TraceStep(spec, StageName(stage), StatusText(status), detail, hr, nextStep);
}

// TraceStep's writing, for a caller that has just read the switch as on.
// True when the step's line reached the history; false when it gave way
// (see AppendTrace) or could not be written at all.
bool WriteTraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr,
                    const WChar* nextStep) noexcept;

// The history keeps the newest lines, this many.
inline constexpr size_t kTraceHistoryLines = 40;

// The step's last part: appends `line` to the host's "RecentTrace", keeping
// the newest lines, and refreshes "LastWriteUtc" (to `writeUtc`), "HostTag"
// and "ProgId". Reads the switch again first. False when the line was left
// out: the switch is off, the key cannot be opened, another process held the
// history past the bounded wait (the step gives way rather than keep Office
// waiting), or the history is there but cannot be read (it is never
// replaced by this one line). The DLL's callers go on either way.
bool AppendTrace(const AddinSpec& spec, const WString& line, const WString& writeUtc);

// A history line is rewritten with every later step, and a failing add-in
// retries its activation on every call: a megabyte exception text would make
// each step cost seconds and the history megabytes. A line keeps at most
// this many characters, "LastDetail" more; each says where it was cut.
inline constexpr size_t kTraceLineMaxChars = 4096;
inline constexpr size_t kLastDetailMaxChars = 65536;

// `text` when it has at most `maxChars` characters; otherwise its start and
// " ... [cut: <n> characters in all]", `maxChars` characters together. A cut
// never splits a surrogate pair.
WString CutToFit(WStringView text, size_t maxChars);

// The history line of a step, stamped with `timestamp`; a long detail is cut
// so that the line keeps kTraceLineMaxChars and ends with its result code.
WString BuildTraceLine(WStringView timestamp, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr);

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

// TraceStep for a detail that takes work to build (formatting, copying
// caller texts): it is built only once the switch reads on, so a step with
// diagnostics off costs the switch read alone, as a literal detail does.
template <typename BuildDetail>
void TraceStepWithDetail(const AddinSpec& spec, TraceStage stage, TraceStatus status, BuildDetail buildDetail,
                         HRESULT hr, const WChar* nextStep) noexcept {
    bool on = false;
    try {
        on = IsRegistryDiagnosticsEnabled(spec);
    } catch (...) {
        return;  // out of memory for the key path: the step is dropped, as TraceStep drops it
    }
    if (on) WriteTraceStep(spec, StageName(stage), StatusText(status), DetailOrEmpty(buildDetail), hr, nextStep);
}

}  // namespace kestrane
