/*
 * Turns the gaps between trace lines into bars on an axis of fixed width. One pass adds up the
 * milliseconds that stay on the axis and marks the breaks; a second scales every step, since the
 * total is known only after the first.
 */
#include "tools/kestrane-diag/report/timeline.h"

#include <algorithm>

namespace kestrane::diag {
namespace {

// Far beyond any trace's span, and small enough that a sum of them cannot overflow.
constexpr int64_t kLongestGapMs = int64_t{1} << 40;

// Entry i stands for the gap before line i, so the gap leading into an attempt's first line is
// outside: a span of 3 to 5 marks 4 and 5.
std::vector<bool> GapInsideAttempt(size_t lines, const std::vector<LineSpan>& attempts) {
    std::vector<bool> inside(lines, false);
    for (const LineSpan& span : attempts)
        for (size_t i = span.first + 1; i <= span.last && i < lines; ++i) inside[i] = true;
    return inside;
}

}  // namespace

PlacedTrace PlaceSteps(const std::vector<std::optional<int64_t>>& gaps, const std::vector<LineSpan>& attempts) {
    PlacedTrace placed;
    placed.steps.resize(gaps.size());
    const std::vector<bool> inside = GapInsideAttempt(gaps.size(), attempts);
    // Each step's start in milliseconds of the axis, and the time until the next.
    std::vector<int64_t> start(gaps.size(), 0), length(gaps.size(), 0);
    int64_t at = 0;
    for (size_t i = 0; i < gaps.size(); ++i) {
        PlacedStep& step = placed.steps[i];
        if (i > 0) {
            const std::optional<int64_t>& gap = gaps[i];
            if (!gap) {
                step.breakBefore = BreakBefore::TimeMissing;
            } else if (*gap < 0) {
                step.breakBefore = BreakBefore::ClockBack;
                // Clamped before the sign is turned, because the lowest int64_t has no positive
                // counterpart.
                step.gapMs = -std::max(*gap, -kLongestGapMs);
            } else if (*gap > kLongestKeptPauseMs && !inside[i]) {
                step.breakBefore = BreakBefore::Pause;
                step.gapMs = std::min(*gap, kLongestGapMs);
            } else {
                // A gap belongs to the step before it. At a break this is skipped: that step keeps
                // length 0, and this one starts at the same point.
                length[i - 1] = std::min(*gap, kLongestGapMs);
                at += length[i - 1];
            }
        }
        start[i] = at;
    }
    placed.axisMs = at;
    for (size_t i = 0; i < gaps.size(); ++i) {
        PlacedStep& step = placed.steps[i];
        // With no time on the axis there is nothing to divide by, so the steps keep their default
        // place and width.
        if (at == 0) continue;
        const double scale = kAxisUnits / static_cast<double>(at);
        // Kept gaps of 500 and 1500 ms give a scale of 0.5 and starts at 0, 250 and 1000; the last
        // is pulled back to 996. That leaves room for the narrowest bar and keeps the clamp's
        // upper bound from falling below its lower one.
        step.x = std::min(static_cast<double>(start[i]) * scale, kAxisUnits - kNarrowestBar);
        step.width = std::clamp(static_cast<double>(length[i]) * scale, kNarrowestBar, kAxisUnits - step.x);
    }
    return placed;
}

}  // namespace kestrane::diag
