/*
 * Reads the recorded trace of an add-in, splits its lines into fields and shows them as text or
 * JSON. ReadRecentTrace fetches the stored strings and ParseTraceLine takes one apart; PrintTrace
 * and TraceJson work on the parsed lines, with step times from StepGaps and load attempts from
 * FindActivationAttempts. Positions are zero-based indexes into the vector of lines and become
 * one-based line numbers only on output. A line that does not parse keeps its full text, so it can
 * still be shown.
 */
#include "tools/kestrane-diag/trace/trace_lines.h"

#include <algorithm>
#include <cstdio>

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/unique_hkey.h"
#include "tools/kestrane-diag/cli/result_names.h"
#include "tools/kestrane-diag/cli/terminal_text.h"

namespace kestrane::diag {
namespace {

// Length of a stamp such as 1970-01-02T00:00:01.500Z. ParseTraceLine cuts the line here, and the
// fixed positions in ParseUtcStamp rely on it.
constexpr size_t kStampChars = 24;
constexpr WStringView kSeparator = WIDE(" :: ");

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// Expects text that AllDigits has passed; the stamp fields have four digits at most, so int cannot
// overflow.
int Number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day) {
    // Counts years from 1 March, so that the leap day falls at the end of a year and one formula
    // covers the month lengths. For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369,
    // dayOfYear 306 and dayOfEra 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Gives the name alone, because the line's text already contains the code; empty when there is no
// code or no known name.
std::string CodeWithName(const TraceLine& line) {
    if (!line.hr) return "";
    const char* name = HResultName(*line.hr);
    return name == nullptr ? "" : std::string(" (") + name + ")";
}

}  // namespace

std::optional<HRESULT> ParseResultCode(WStringView text) {
    // Accepts exactly 0x with a small x and eight hex digits in either case. Eight digits fill a
    // uint32_t with nothing shifted out, and the final cast makes 0x80004005 the negative HRESULT
    // -2147467259.
    if (text.size() != 10 || text[0] != WIDE('0') || text[1] != WIDE('x')) return std::nullopt;
    uint32_t code = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        WChar c = text[i];
        int digit = (c >= WIDE('0') && c <= WIDE('9'))   ? c - WIDE('0')
                    : (c >= WIDE('A') && c <= WIDE('F')) ? c - WIDE('A') + 10
                    : (c >= WIDE('a') && c <= WIDE('f')) ? c - WIDE('a') + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<HRESULT>(code);
}

std::optional<int64_t> ParseUtcStamp(std::string_view s) {
    if (s.size() != kStampChars || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || s[23] != 'Z')
        return std::nullopt;
    const std::string_view fields[] = {s.substr(0, 4),  s.substr(5, 2),  s.substr(8, 2), s.substr(11, 2),
                                       s.substr(14, 2), s.substr(17, 2), s.substr(20, 3)};
    for (auto field : fields)
        if (!AllDigits(field)) return std::nullopt;
    int month = Number(fields[1]), day = Number(fields[2]), hour = Number(fields[3]), minute = Number(fields[4]),
        second = Number(fields[5]);
    // Second 60 is let through, as a UTC leap second is written that way.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const int64_t days = DaysFromCivil(Number(fields[0]), month, day);
    // 1970-01-02T00:00:01.500Z has days 1 and gives 86400000 + 1000 + 500 = 86401500. The 64-bit
    // days carries the product past the range of int.
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + Number(fields[6]);
}

// Parses from left to right and returns what it has at the first part that does not fit, so a line
// with a good stamp but a damaged rest still has its time. The full form is stamp, [status], stage
// :: detail :: code.
TraceLine ParseTraceLine(WStringView line) {
    TraceLine parsed;
    parsed.text = ToUtf8(line);
    if (line.size() < kStampChars) return parsed;
    const std::string stamp = ToUtf8(line.substr(0, kStampChars));
    parsed.utcMilliseconds = ParseUtcStamp(stamp);
    if (!parsed.utcMilliseconds) return parsed;
    parsed.timestamp = stamp;

    WStringView rest = line.substr(kStampChars);
    if (rest.substr(0, 2) != WIDE(" [")) return parsed;
    size_t close = rest.find(WIDE("] "));
    if (close == WStringView::npos) return parsed;
    parsed.status = ToUtf8(rest.substr(2, close - 2));
    rest.remove_prefix(close + 2);

    // The stage ends at the first separator and the code starts after the last, so a separator
    // inside the detail does not cut it short. With a single separator both positions are equal:
    // the tail is tried as a code and no detail is set.
    size_t first = rest.find(kSeparator);
    size_t last = rest.rfind(kSeparator);
    if (first == WStringView::npos) {
        parsed.stage = ToUtf8(rest);
        return parsed;
    }
    parsed.stage = ToUtf8(rest.substr(0, first));
    parsed.hr = ParseResultCode(rest.substr(last + kSeparator.size()));
    if (last > first) parsed.detail = ToUtf8(rest.substr(first + kSeparator.size(), last - first - kSeparator.size()));
    return parsed;
}

RecentTrace ReadRecentTrace(const AddinSpec& host) {
    RecentTrace trace;
    UniqueHKey key;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(host).c_str(), 0, KEY_READ, key.put());
    // A missing key is treated as an empty trace and not as an error; other failures to open it
    // reach the caller in status.
    if (opened == ERROR_FILE_NOT_FOUND) return trace;
    if (opened != ERROR_SUCCESS) {
        trace.status = opened;
        return trace;
    }
    std::vector<WString> stored;
    if (!TryReadMultiString(key.get(), trace_value::kRecentTrace, stored)) {
        // Why, for the message: asked once more; a value that kept growing
        // under every read answers with success and is "more data".
        DWORD type = 0, bytes = 0;
        const LSTATUS why = RegQueryValueExW(key.get(), trace_value::kRecentTrace, nullptr, &type, nullptr, &bytes);
        if (why != ERROR_FILE_NOT_FOUND) trace.status = why == ERROR_SUCCESS ? ERROR_MORE_DATA : why;
        return trace;
    }
    // Lines are stored oldest first, so the surplus is dropped from the front and leftOut keeps
    // the count.
    if (stored.size() > kTraceHistoryLines) trace.leftOut = stored.size() - kTraceHistoryLines;
    trace.lines.reserve(stored.size() - trace.leftOut);
    for (size_t i = trace.leftOut; i < stored.size(); ++i)
        trace.lines.push_back(CutToFit(stored[i], kTraceLineMaxChars));
    return trace;
}

// Pairs a ManagedLoadStart with the next ManagedLoadComplete or ERROR line, whatever stage the
// ERROR has. Start, step, ERROR, start, complete at indexes 0 to 4 give the attempts 0 to 2 and 3
// to 4. Attempts come out in line order and do not overlap, which the folding in PrintTrace relies
// on.
std::vector<ActivationAttempt> FindActivationAttempts(const std::vector<TraceLine>& lines) {
    // A plain index with a sentinel: gcc's -O3 takes an optional here for
    // possibly uninitialised.
    constexpr size_t kNoneOpen = static_cast<size_t>(-1);
    std::vector<ActivationAttempt> attempts;
    size_t open = kNoneOpen;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::optional<TraceStage> stage = FindStage(FromUtf8(lines[i].stage));
        if (stage == TraceStage::ManagedLoadStart) {
            // A new start while one is open means that the earlier attempt has no recorded end; it
            // is kept as unfinished.
            if (open != kNoneOpen) attempts.push_back({open, std::nullopt, std::nullopt});
            open = i;
            continue;
        }
        const bool ended =
            stage == TraceStage::ManagedLoadComplete || lines[i].status == ToUtf8(StatusText(TraceStatus::Error));
        // An ERROR outside an attempt, such as a later callback failure, belongs to none.
        if (open == kNoneOpen || !ended) continue;
        ActivationAttempt attempt{open, i, std::nullopt};
        const auto& begin = lines[open].utcMilliseconds;
        const auto& end = lines[i].utcMilliseconds;
        if (begin && end) attempt.totalMilliseconds = *end - *begin;
        attempts.push_back(attempt);
        open = kNoneOpen;
    }
    if (open != kNoneOpen) attempts.push_back({open, std::nullopt, std::nullopt});
    return attempts;
}

// gaps[i] is the time from line i - 1 to line i. It stays empty for the first line and where
// either stamp is unreadable, and it is negative when the later line has the earlier stamp.
std::vector<std::optional<int64_t>> StepGaps(const std::vector<TraceLine>& lines) {
    std::vector<std::optional<int64_t>> gaps(lines.size());
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].utcMilliseconds && lines[i - 1].utcMilliseconds)
            gaps[i] = *lines[i].utcMilliseconds - *lines[i - 1].utcMilliseconds;
    return gaps;
}

namespace {

// Leaves out the timestamp and the full text that contains it, since those differ between
// otherwise equal steps.
bool SameStep(const TraceLine& a, const TraceLine& b) {
    return a.status == b.status && a.stage == b.stage && a.detail == b.detail && a.hr == b.hr;
}

// True only for two finished attempts with no line between them, equal length and equal steps
// throughout. An unfinished attempt is never part of a repeat, so PrintTrace may read endLine in a
// run that has repeats.
bool Repeats(const std::vector<TraceLine>& lines, const ActivationAttempt& before, const ActivationAttempt& attempt) {
    if (!before.endLine || !attempt.endLine || attempt.startLine != *before.endLine + 1) return false;
    const size_t length = *before.endLine - before.startLine;
    if (*attempt.endLine - attempt.startLine != length) return false;
    for (size_t i = 0; i <= length; ++i)
        if (!SameStep(lines[before.startLine + i], lines[attempt.startLine + i])) return false;
    return true;
}

// Runs of attempts: the first of each run, and how many repeat it right after.
struct AttemptRun {
    size_t first;  // index into the attempts
    size_t repeats = 0;
};

std::vector<AttemptRun> AttemptRuns(const std::vector<TraceLine>& lines, const std::vector<ActivationAttempt>& attempts,
                                    TraceLines shown) {
    std::vector<AttemptRun> runs;
    for (size_t i = 0; i < attempts.size(); ++i) {
        // Comparing with the attempt just before is enough, since equality carries back along the
        // run to its first member. Unless Folded is asked for, each attempt becomes a run of its
        // own.
        if (shown == TraceLines::Folded && !runs.empty() && Repeats(lines, attempts[i - 1], attempts[i]))
            ++runs.back().repeats;
        else runs.push_back({i});
    }
    return runs;
}

void PrintAttempt(const std::vector<TraceLine>& lines, const ActivationAttempt& attempt, std::ostream& out) {
    out << "    line " << attempt.startLine + 1;
    if (!attempt.endLine) {
        out << ": unfinished (no managed_load_complete or ERROR step followed)\n";
        return;
    }
    const TraceLine& end = lines[*attempt.endLine];
    out << " to " << *attempt.endLine + 1 << ": ";
    if (attempt.totalMilliseconds) out << *attempt.totalMilliseconds << " ms, ";
    out << Shown(end.status) << " at " << Shown(end.stage) << "\n";
}

}  // namespace

void PrintTrace(const std::vector<TraceLine>& lines, std::ostream& out, TraceLines shown) {
    if (lines.empty()) {
        out << "  (no trace lines)\n";
        return;
    }
    const auto gaps = StepGaps(lines);
    const auto attempts = FindActivationAttempts(lines);
    const auto runs = AttemptRuns(lines, attempts, shown);
    // At the first line of a run's repeats: how far they reach and what they repeat.
    struct Fold {
        size_t until = 0;  // the first line after them; 0 where none begins
        size_t length = 0;
        size_t times = 0;
    };
    std::vector<Fold> folds(lines.size());
    for (const auto& run : runs) {
        if (run.repeats == 0) continue;
        const ActivationAttempt& first = attempts[run.first];
        Fold& fold = folds[attempts[run.first + 1].startLine];
        fold.until = *attempts[run.first + run.repeats].endLine + 1;
        fold.length = *first.endLine - first.startLine + 1;
        fold.times = run.repeats;
    }
    out << "  "
        << "   +ms  line (oldest first)\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const Fold& fold = folds[i]; fold.until != 0) {
            out << "          (lines " << i + 1 << " to " << fold.until << ": the same " << fold.length
                << " lines again, " << fold.times << " more time(s), one activation attempt per retried call)\n";
            // The loop's ++i then lands on until, the first line after the repeats.
            i = fold.until - 1;
            continue;
        }
        char gap[16] = "     -";
        if (gaps[i]) std::snprintf(gap, sizeof gap, "%+6lld", static_cast<long long>(*gaps[i]));
        out << "  " << gap << "  " << Shown(lines[i].text) << CodeWithName(lines[i]) << "\n";
    }
    if (attempts.empty()) return;
    out << "  activation attempts:\n";
    for (const auto& run : runs) {
        PrintAttempt(lines, attempts[run.first], out);
        if (run.repeats == 0) continue;
        const ActivationAttempt& last = attempts[run.first + run.repeats];
        out << "    line " << attempts[run.first + 1].startLine + 1 << " to " << *last.endLine + 1 << ": "
            << run.repeats << " more attempt(s), each ending the same way\n";
    }
}

// Finds the longest tail of `before` that is also the start of `after` and returns what follows
// it. A, B, C and then B, C, D share B, C, so D is new. Equal lists give nothing, and lists
// without overlap give all of `after`.
std::vector<WString> NewTraceLines(const std::vector<WString>& before, const std::vector<WString>& after) {
    for (size_t dropped = 0; dropped <= before.size(); ++dropped) {
        const size_t kept = before.size() - dropped;
        // std::equal reads as many elements from `after` as the tail of `before` has, so a tail
        // longer than `after` must not reach it.
        if (kept > after.size()) continue;
        if (std::equal(before.begin() + static_cast<std::ptrdiff_t>(dropped), before.end(), after.begin()))
            return {after.begin() + static_cast<std::ptrdiff_t>(kept), after.end()};
    }
    return after;
}

void PrintTraceLine(const TraceLine& line, std::ostream& out) { out << Shown(line.text) << CodeWithName(line) << "\n"; }

Json TraceLineJson(const TraceLine& line) {
    return {{"text", line.text},
            {"timestamp", EmptyAsNull(line.timestamp)},
            {"status", line.status},
            {"stage", line.stage},
            {"detail", line.detail},
            {"hresult", line.hr ? Json(HexCode(static_cast<uint32_t>(*line.hr))) : Json()},
            {"hresultName", OrNull(line.hr ? HResultName(*line.hr) : nullptr)}};
}

// Lists every step and attempt without folding. An unfinished attempt has the outcome "unfinished"
// and a null endLine, endStage and totalMilliseconds.
Json TraceJson(const std::vector<TraceLine>& lines) {
    const auto gaps = StepGaps(lines);
    Json steps = Json::array();
    for (size_t i = 0; i < lines.size(); ++i) {
        const TraceLine& line = lines[i];
        steps.push_back({{"text", line.text},
                         {"timestamp", EmptyAsNull(line.timestamp)},
                         {"status", line.status},
                         {"stage", line.stage},
                         {"detail", line.detail},
                         {"hresult", line.hr ? Json(HexCode(static_cast<uint32_t>(*line.hr))) : Json()},
                         {"hresultName", OrNull(line.hr ? HResultName(*line.hr) : nullptr)},
                         {"millisecondsSincePrevious", OrNull(gaps[i])}});
    }
    Json attempts = Json::array();
    for (const auto& attempt : FindActivationAttempts(lines)) {
        const TraceLine* end = attempt.endLine ? &lines[*attempt.endLine] : nullptr;
        attempts.push_back({{"startLine", attempt.startLine + 1},
                            {"endLine", end ? Json(*attempt.endLine + 1) : Json()},
                            {"outcome", end ? end->status : "unfinished"},
                            {"endStage", end ? Json(end->stage) : Json()},
                            {"totalMilliseconds", OrNull(attempt.totalMilliseconds)}});
    }
    return {{"lines", std::move(steps)}, {"attempts", std::move(attempts)}};
}

}  // namespace kestrane::diag
