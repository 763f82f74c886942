#pragma once
// One host's trace lines placed on a time axis: each step a bar from its own
// time to the next step's. A trace holds the starts of many Office sessions,
// hours apart, so a pause between two steps outside an activation attempt is
// cut out of the axis and said in words; the time an attempt takes always
// stays on it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane::diag {

inline constexpr double kAxisUnits = 1000;
// The narrowest bar, so that a step of no measurable length still shows.
inline constexpr double kNarrowestBar = 4;
// A longer pause outside an attempt is cut out: Office idle, or closed and started again.
inline constexpr int64_t kLongestKeptPauseMs = 1000;

// The first and the last line of an activation attempt (from 0, inclusive).
struct LineSpan {
    size_t first;
    size_t last;
};

enum class BreakBefore {
    None,
    Pause,        // a pause cut out of the axis; `gapMs` long
    TimeMissing,  // this line or the one before carries no time
    ClockBack,    // this line's time is `gapMs` before the one before
};

struct PlacedStep {
    double x = 0;  // 0 to kAxisUnits
    double width = kNarrowestBar;
    BreakBefore breakBefore = BreakBefore::None;
    int64_t gapMs = 0;
};

struct PlacedTrace {
    std::vector<PlacedStep> steps;
    int64_t axisMs = 0;  // the time the axis spans, pauses cut out
};

// `gaps` holds each line's milliseconds since the line before (none for
// the first line and where a time is missing); `attempts` the attempts'
// spans in order, none overlapping.
PlacedTrace PlaceSteps(const std::vector<std::optional<int64_t>>& gaps, const std::vector<LineSpan>& attempts);

}  // namespace kestrane::diag
