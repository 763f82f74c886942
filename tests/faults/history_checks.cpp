/*
 * Checks a stored trace history independently of the code that writes it. Raw registry bytes are
 * decoded by hand into lines, a line can be tested for its shape, and a list of lines can be
 * matched against those a run was expected to write. Matching drops the stamps first, because two
 * runs write the same step at different times.
 */
#include "tests/faults/history_checks.h"

#include "diagnostics/trace_step.h"

namespace kestrane {

namespace {
// The length of the stamp shape in IsWellFormedLine, 10 + 1 + 12 + 1; the loop there indexes both
// line and shape up to it, so the two must change together.
constexpr size_t kStampChars = 24;

std::string Printable(WStringView line) { return ToUtf8(line); }
}  // namespace

bool IsWellFormedLine(WStringView line) {
    // Checked by hand: a regular expression recurses once per character and
    // a history line may be megabytes long.
    auto digit = [](WChar c) { return c >= WIDE('0') && c <= WIDE('9'); };
    auto hex = [&](WChar c) { return digit(c) || (c >= WIDE('A') && c <= WIDE('F')); };
    const WStringView stampShape = WIDE("dddd-dd-ddTdd:dd:dd.dddZ");
    if (line.size() < kStampChars) return false;
    for (size_t i = 0; i < kStampChars; ++i)
        if (stampShape[i] == WIDE('d') ? !digit(line[i]) : line[i] != stampShape[i]) return false;
    WStringView rest = line.substr(kStampChars);
    bool statusKnown = false;
    for (WStringView status :
         {WStringView(WIDE(" [INFO] ")), WStringView(WIDE(" [ERROR] ")), WStringView(WIDE(" [SUCCESS] "))}) {
        if (rest.substr(0, status.size()) != status) continue;
        rest.remove_prefix(status.size());
        statusKnown = true;
    }
    if (!statusKnown) return false;
    size_t stage = 0;
    while (stage < rest.size() &&
           ((rest[stage] >= WIDE('a') && rest[stage] <= WIDE('z')) || digit(rest[stage]) || rest[stage] == WIDE('_')))
        ++stage;
    const WStringView codeLead = WIDE(" :: 0x");
    // The stage needs one character and the code fourteen; without this bound the subtraction
    // below could wrap.
    if (stage == 0 || rest.size() < stage + codeLead.size() + 8) return false;
    const WStringView code = rest.substr(rest.size() - codeLead.size() - 8);
    if (code.substr(0, codeLead.size()) != codeLead) return false;
    for (WChar c : code.substr(codeLead.size()))
        if (!hex(c)) return false;
    // Between the stage and the code: nothing, or " :: " and a detail.
    const WStringView between = rest.substr(stage, rest.size() - stage - code.size());
    return (between.empty() || between.substr(0, 4) == WIDE(" :: ")) && between.find(WChar{0}) == WStringView::npos;
}

// Clamped because substr throws when its start lies past the end; a shorter line gives an empty
// string.
WString WithoutStamp(WStringView line) { return WString(line.substr(std::min(line.size(), kStampChars))); }

::testing::AssertionResult IsBoundedHistory(const std::optional<RawValue>& stored, std::vector<WString>& lines) {
    lines.clear();
    if (!stored) return ::testing::AssertionSuccess();
    if (stored->type != REG_MULTI_SZ) return ::testing::AssertionFailure() << "type " << stored->type;
    const auto& bytes = stored->bytes;
    if (bytes.size() % 2 != 0) return ::testing::AssertionFailure() << "odd byte count " << bytes.size();
    WString units;
    for (size_t i = 0; i < bytes.size(); i += 2) units.push_back(static_cast<WChar>(bytes[i] | (bytes[i + 1] << 8)));
    // An empty list is a single zero; any other ends with two.
    const bool ends = units == WString(1, WChar{0}) ||
                      (units.size() >= 2 && units[units.size() - 1] == 0 && units[units.size() - 2] == 0);
    if (!ends) return ::testing::AssertionFailure() << "does not end with its terminating zeros";
    size_t start = 0;
    // The ending checked above guarantees that find meets a zero, so end is never npos.
    while (start < units.size() && units[start] != 0) {
        size_t end = units.find(WChar{0}, start);
        lines.emplace_back(units.substr(start, end - start));
        start = end + 1;
    }
    // The scan must stop on the very last zero: 'a', 0, 0 stops at index 2 of 3 units and passes,
    // while 0, 0 stops at index 0 of 2 and fails.
    if (start != units.size() - 1)
        return ::testing::AssertionFailure() << "an empty string at character " << start << " hides the rest";
    if (lines.size() > kTraceHistoryLines) return ::testing::AssertionFailure() << lines.size() << " lines";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsInOrderWithin(const std::vector<WString>& lines, const std::vector<WString>& road) {
    // The earliest match is taken and then passed over, so a repeated line needs its own entry in
    // the road: with the road A B A, the lines A A pass and B B fail.
    size_t next = 0;
    for (const WString& line : lines) {
        const WString bare = WithoutStamp(line);
        while (next < road.size() && WithoutStamp(road[next]) != bare) ++next;
        if (next == road.size())
            return ::testing::AssertionFailure() << "not in the road at this place: " << Printable(line);
        ++next;
    }
    return ::testing::AssertionSuccess();
}

std::vector<WString> EarlierLines(int count) {
    std::vector<WString> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(WidenAscii("2020-01-01T00:00:00.000Z [INFO] earlier_step :: earlier line " + std::to_string(i) +
                                   " :: 0x00000000"));
    return lines;
}

}  // namespace kestrane
