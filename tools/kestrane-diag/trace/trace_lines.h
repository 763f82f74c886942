#pragma once
// The "RecentTrace" lines taken apart, timed against each other, and grouped
// into activation attempts; printed by `trace` and after `smoke`.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/cli/json_output.h"

namespace kestrane::diag {

// "TIMESTAMP [STATUS] stage :: detail :: 0xHHHHHHHH", where the detail part
// is left out when empty and may itself hold " :: ".
struct TraceLine {
    std::string text;       // the whole line, UTF-8
    std::string timestamp;  // empty when the line does not start with one
    std::optional<int64_t> utcMilliseconds;
    std::string status;
    std::string stage;
    std::string detail;
    std::optional<HRESULT> hr;
};

TraceLine ParseTraceLine(WStringView line);

// The host's "RecentTrace", oldest first. Bounded as the DLL bounds what it
// writes: the newest kTraceHistoryLines lines, each cut to kTraceLineMaxChars,
// so a planted history of any size costs no more than the DLL's own.
struct RecentTrace {
    std::vector<WString> lines;  // empty when there is none
    size_t leftOut = 0;          // older lines beyond those, not read
    // Not ERROR_SUCCESS: a history may be there but could not be read (another
    // process holds the registry), which is not the same as an empty one.
    LSTATUS status = ERROR_SUCCESS;
    bool Read() const { return status == ERROR_SUCCESS; }
};
RecentTrace ReadRecentTrace(const AddinSpec& host);

// "0x" and eight hexadecimal digits, as the trace writes a result code; none
// for any other text.
std::optional<HRESULT> ParseResultCode(WStringView text);

// Milliseconds since 1970 for "YYYY-MM-DDTHH:MM:SS.mmmZ"; none for any other text.
std::optional<int64_t> ParseUtcStamp(std::string_view stamp);

// From a "managed_load_start" step to the next "managed_load_complete" or
// ERROR step; a start with no such end is unfinished.
struct ActivationAttempt {
    size_t startLine;
    std::optional<size_t> endLine;
    std::optional<int64_t> totalMilliseconds;  // when both ends carry a time
};

std::vector<ActivationAttempt> FindActivationAttempts(const std::vector<TraceLine>& lines);

// Milliseconds since the step before, for each line; none for the first and
// where either time is missing.
std::vector<std::optional<int64_t>> StepGaps(const std::vector<TraceLine>& lines);

// Every line; or with Folded, an activation attempt that repeats the one
// just before it (the same steps, details and codes; only the times differ)
// told in one line, as a failing add-in retries on every forwarded call.
enum class TraceLines { Every, Folded };
void PrintTrace(const std::vector<TraceLine>& lines, std::ostream& out, TraceLines shown = TraceLines::Every);

// The lines of `after` that `before` did not have yet. The history keeps the
// newest lines and drops the oldest, so `after` is the tail of `before`
// followed by what was added: the longest such tail is taken as kept. A
// history that shrank or was replaced gives all of `after`.
std::vector<WString> NewTraceLines(const std::vector<WString>& before, const std::vector<WString>& after);

// One line as `trace` prints it, with its result code's name, and as JSON.
void PrintTraceLine(const TraceLine& line, std::ostream& out);
Json TraceLineJson(const TraceLine& line);
Json TraceJson(const std::vector<TraceLine>& lines);

}  // namespace kestrane::diag
