// Per host, the trace as a timeline: a row per line with its bar, status,
// stage, result code and detail; each activation attempt framed and labelled.

#include <string_view>
#include <vector>

#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/report/page_parts.h"
#include "tools/kestrane-diag/report/timeline.h"

namespace kestrane::diag {
namespace {

// An attempt as the bundle lists it, checked against the lines shown: one
// that does not fit them, or overlaps the one before, is left out.
struct AttemptGroup {
    // Counted from 0, whereas the bundle counts its lines from 1.
    LineSpan span;
    BundleNode attempt;
    // The bundle gives no end line. The span's end is then provisional and shrinks if another
    // attempt follows.
    bool unfinished;
};

struct AttemptGroups {
    std::vector<AttemptGroup> groups;
    // Attempts that do not fit, plus those beyond the number looked at.
    size_t misfits = 0;
};

// Turns the listed attempts into ascending spans that do not overlap, as both PlaceSteps and the
// walk in WriteHostTimeline need. With 20 lines, attempts of 1 to 5, 8 without an end, and 12 to
// 15 become 0 to 4, 7 to 10 and 11 to 14: the open one first reaches to 19 and is cut back when
// the third arrives.
AttemptGroups GroupAttempts(BundleNode attempts, size_t lines) {
    AttemptGroups result;
    size_t earliest = 0;  // the first line a further attempt may start at
    const size_t listed = ItemsShown(attempts);
    for (size_t i = 0; i < listed; ++i) {
        const BundleNode attempt = attempts[i];
        const auto start = attempt["startLine"].Integer();
        const BundleNode endLine = attempt["endLine"];
        const auto end = endLine.Integer();
        // The order of the tests matters: a start below 1 is refused before the casts, which would
        // turn it into a huge unsigned number. An end line that is present but no integer is a
        // misfit, not an unfinished attempt.
        const bool fits = start && *start >= 1 && static_cast<uint64_t>(*start) <= lines &&
                          static_cast<size_t>(*start - 1) >= earliest &&
                          (!endLine.Present() || (end && *end >= *start && static_cast<uint64_t>(*end) <= lines));
        if (!fits) {
            ++result.misfits;
            continue;
        }
        const size_t first = static_cast<size_t>(*start - 1);
        // An unfinished attempt reaches up to the next one's start.
        if (!result.groups.empty() && result.groups.back().unfinished) result.groups.back().span.last = first - 1;
        const bool unfinished = !endLine.Present();
        // `lines` is at least 1 here, since a start that fits lies between 1 and `lines`.
        const size_t last = unfinished ? lines - 1 : static_cast<size_t>(*end - 1);
        result.groups.push_back({{first, last}, attempt, unfinished});
        // After an unfinished attempt the next may start one line later at the earliest, so
        // cutting the span back to `first - 1` above cannot wrap and leaves it at least one line.
        earliest = unfinished ? first + 1 : last + 1;
    }
    result.misfits += attempts.Size() - listed;
    return result;
}

// Maps the bundle's text to one of four literals, so the text itself never becomes a class name.
// "s-other" has no rule in the page's style and keeps the grey bar.
Markup StatusClass(std::string_view status) {
    if (status == "INFO") return "s-info";
    if (status == "SUCCESS") return "s-ok";
    if (status == "ERROR") return "s-bad";
    return "s-other";
}

// "a-open" covers a missing outcome too. It has no rule of its own and keeps the orange edge that
// every attempt starts with.
Markup OutcomeClass(std::string_view outcome) {
    if (outcome == "SUCCESS") return "a-ok";
    if (outcome == "ERROR") return "a-bad";
    return "a-open";
}

// Writes at most two units. Integer division drops the rest, while seconds below a minute are
// rounded to one decimal: 1,540 ms is "1.5 s", 90,500 ms is "1 min 30 s", 3,725,000 ms is "1 h 2
// min".
void WriteDuration(HtmlWriter& html, int64_t ms) {
    if (ms < 1000) {
        html.Integer(ms) << " ms";
    } else if (ms < 60'000) {
        html.Decimal(static_cast<double>(ms) / 1000) << " s";
    } else if (ms < 3'600'000) {
        html.Integer(ms / 60'000) << " min ";
        html.Integer(ms / 1000 % 60) << " s";
    } else if (ms < 86'400'000) {
        html.Integer(ms / 3'600'000) << " h ";
        html.Integer(ms / 60'000 % 60) << " min";
    } else {
        html.Integer(ms / 86'400'000) << " d ";
        html.Integer(ms / 3'600'000 % 24) << " h";
    }
}

// `line` is the line after the break; its time stamp tells the reader where the axis resumes, date
// included.
void WriteBreak(HtmlWriter& html, const PlacedStep& step, BundleNode line) {
    if (step.breakBefore == BreakBefore::None) return;
    html << "<div class=\"pause\">";
    switch (step.breakBefore) {
    case BreakBefore::Pause:
        WriteDuration(html, step.gapMs);
        html << " later, at ";
        WriteTextOr(html, line["timestamp"], "a time not recorded");
        html << " (cut out of the axis)";
        break;
    case BreakBefore::TimeMissing: html << "no time to place the next line by"; break;
    case BreakBefore::ClockBack:
        html << "the clock went back ";
        WriteDuration(html, step.gapMs);
        break;
    case BreakBefore::None: break;
    }
    html << "</div>\n";
}

// Leaves the frame's div open so that the attempt's steps land inside it; WriteHostTimeline closes
// it after the span's last line. Only the label's own div is closed here.
void WriteAttemptLabel(HtmlWriter& html, const AttemptGroup& group, size_t number) {
    const BundleNode attempt = group.attempt;
    html << "<div class=\"attempt " << OutcomeClass(attempt["outcome"].Text().value_or("")) << "\">"
         << "<div class=\"attempt-label\">Activation attempt ";
    html.Integer(static_cast<int64_t>(number)) << ": lines ";
    // Back to the bundle's counting from 1. For an unfinished attempt the end is the one
    // GroupAttempts worked out.
    html.Integer(static_cast<int64_t>(group.span.first + 1)) << " to ";
    html.Integer(static_cast<int64_t>(group.span.last + 1)) << ", ";
    if (group.unfinished) {
        html << "unfinished: no managed_load_complete or ERROR step followed";
    } else {
        if (const auto ms = attempt["totalMilliseconds"].Integer()) WriteDuration(html, *ms);
        else html << "duration not recorded";
        html << ", ";
        WriteTextOr(html, attempt["outcome"], "");
        html << " at ";
        WriteTextOr(html, attempt["endStage"], "");
    }
    html << "</div>\n";
}

void WriteStep(HtmlWriter& html, BundleNode line, const PlacedStep& step) {
    const std::string_view status = line["status"].Text().value_or("");
    const std::string_view stage = line["stage"].Text().value_or("");
    // Only a stamp of exactly this shape is cut: substr(11, 12) drops the date and the Z and
    // leaves "16:42:16.123". Any other text reads "no time".
    const std::string_view stamp = line["timestamp"].Text().value_or("");
    html << "<div class=\"step " << StatusClass(status) << "\"><span class=\"time\">";
    // "2026-12-22T16:42:16.123Z": the time of day; the date is in the pauses' labels.
    if (stamp.size() == 24 && stamp[10] == 'T') html.Text(stamp.substr(11, 12));
    else html << "no time";
    // The viewBox is as wide as kAxisUnits, so x and width go out without conversion; the two have
    // to change together. Without preserveAspectRatio="none" the bars would not stretch to the
    // width of their column.
    html << "</span><svg class=\"track\" viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
            "<rect class=\"bar\" x=\"";
    html.Decimal(step.x) << "\" y=\"0\" width=\"";
    html.Decimal(step.width) << "\" height=\"10\"></rect></svg><span class=\"status\">";
    html.Text(status);
    html << "</span><span class=\"stage\">";
    html.Text(stage);
    html << "</span><span class=\"code\">";
    WriteTextOr(html, line["hresult"], "");
    if (const auto name = line["hresultName"].Text()) {
        html << " ";
        html.Text(*name);
    }
    html << "</span>";
    // A line not in the trace's format is shown whole.
    const BundleNode detail = status.empty() && stage.empty() ? line["text"] : line["detail"];
    if (const auto text = detail.Text(); text && !text->empty()) {
        html << "<span class=\"detail\">";
        html.Text(*text);
        html << "</span>";
    }
    html << "</div>\n";
}

// Each early return closes the section itself, so a further one has to do the same.
void WriteHostTimeline(HtmlWriter& html, BundleNode host) {
    html << "<section class=\"timeline\"><h3>";
    WriteHostName(html, host);
    html << "</h3>\n";
    const BundleNode trace = host["trace"];
    if (!trace.IsObject()) {
        html << "<p class=\"empty\">The trace could not be read when the bundle was collected (";
        WriteTextOr(html, host["traceError"], "no reason given");
        html << "). Collect again once Office has closed.</p></section>\n";
        return;
    }
    const BundleNode lines = trace["lines"];
    const size_t shown = ItemsShown(lines);
    // These lines are not in the JSON at all, unlike those WriteLeftOut counts at the end, which
    // are there but not shown.
    if (const auto older = host["traceOlderLinesLeftOut"].Integer(); older && *older > 0) {
        html << "<p class=\"note\">";
        html.Integer(*older) << " older lines were left out when the bundle was collected.</p>\n";
    }
    if (shown == 0) {
        html << "<p class=\"empty\">No trace lines: diagnostics were off, or Office has not loaded the add-in "
                "since. Run <code>" KESTRANE_TOOL_NAME " enable ";
        WriteTextOr(html, host["host"], "HOST");
        html << "</code>, start Office, then collect again.</p></section>\n";
        return;
    }
    // Checked against the lines shown, not all that the bundle holds. Every span therefore ends on
    // a line the loop below reaches, and every frame it opens is closed.
    const AttemptGroups attempts = GroupAttempts(trace["attempts"], shown);
    std::vector<std::optional<int64_t>> gaps;
    std::vector<LineSpan> spans;
    // A line without this number gives an empty gap, which PlaceSteps turns into a break, except
    // on the first line, where no gap is read.
    for (size_t i = 0; i < shown; ++i) gaps.push_back(lines[i]["millisecondsSincePrevious"].Integer());
    for (const AttemptGroup& group : attempts.groups) spans.push_back(group.span);
    const PlacedTrace placed = PlaceSteps(gaps, spans);

    html << "<div class=\"axis\"><span>";
    WriteTextOr(html, lines[size_t{0}]["timestamp"], "0");
    html << "</span><span>";
    // Counts only the time kept on the axis, so it can be far shorter than the distance between
    // the first and the last stamp.
    WriteDuration(html, placed.axisMs);
    html << " on the axis</span></div>\n";
    // Stays on the group being written until its last line is out; `inGroup` tells whether its
    // frame is open yet.
    size_t next = 0;  // the next attempt group
    bool inGroup = false;
    for (size_t i = 0; i < shown; ++i) {
        // Comes before the label, so a pause ahead of an attempt stands outside its frame. A
        // missing time or a clock set back within an attempt is written inside it.
        WriteBreak(html, placed.steps[i], lines[i]);
        if (next < attempts.groups.size() && attempts.groups[next].span.first == i) {
            WriteAttemptLabel(html, attempts.groups[next], next + 1);
            inGroup = true;
        }
        WriteStep(html, lines[i], placed.steps[i]);
        // Tested after the step is written, so an attempt of a single line opens and closes in the
        // same round, and the next one may begin on the very next line.
        if (inGroup && attempts.groups[next].span.last == i) {
            html << "</div>\n";
            inGroup = false;
            ++next;
        }
    }
    WriteLeftOut(html, lines, shown, "trace lines");
    if (attempts.misfits > 0) {
        html << "<p class=\"note\">";
        html.Integer(static_cast<int64_t>(attempts.misfits))
            << " activation attempts the bundle lists do not fit its lines and are not framed.</p>\n";
    }
    html << "</section>\n";
}

}  // namespace

void WriteTimelines(HtmlWriter& html, BundleNode bundle) {
    // The wording repeats values kept elsewhere: "over a second" is kLongestKeptPauseMs, and the
    // colours are those of kStyle. A change there needs one here.
    html << "<section class=\"timelines\"><h2>Trace timeline</h2>\n"
            "<p class=\"note\">Each step is a bar from its own time to the next step's, coloured by its status "
            "(blue INFO, green SUCCESS, red ERROR). Each activation attempt is framed and labelled with its "
            "duration. A pause of over a second outside an attempt is cut out of the axis and said in words. "
            "Times are UTC.</p>\n";
    const BundleNode hosts = bundle["hosts"];
    const size_t shown = ItemsShown(hosts, kMostHostsShown);
    for (size_t i = 0; i < shown; ++i) WriteHostTimeline(html, hosts[i]);
    WriteLeftOut(html, hosts, shown, "hosts");
    html << "</section>\n";
}

}  // namespace kestrane::diag
