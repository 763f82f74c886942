// What one traced step costs in registry calls: the switch is read twice (a
// config-key open, its query, its close each time), the trace key is created
// twice, the ten snapshot values and the four of the append are written, the
// history is queried for its size and then its data. Every handle opened is
// closed, and nothing else is called, however long the history is.

#include <gtest/gtest.h>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/testing/registry.h"
#include "tests/faults/history_checks.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {

using posix_registry::Call;

struct Calls {
    uint64_t open = 0, create = 0, query = 0, set = 0, close = 0, other = 0;
    bool operator==(const Calls&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Calls& c) {
    return out << "{open " << c.open << ", create " << c.create << ", query " << c.query << ", set " << c.set
               << ", close " << c.close << ", other " << c.other << "}";
}

Calls Counted() {
    using posix_registry::CallCount;
    return {CallCount(Call::OpenKey),
            CallCount(Call::CreateKey),
            CallCount(Call::QueryValue),
            CallCount(Call::SetValue),
            CallCount(Call::CloseKey),
            CallCount(Call::DeleteValue) + CallCount(Call::DeleteKey) + CallCount(Call::EnumKey) +
                CallCount(Call::EnumValue)};
}

enum class Switch { DwordOn, TextOn, DwordOff, KeyMissing };
constexpr int kNoHistoryValue = -1;

struct CountCase {
    const char* label;
    Switch switchValue;
    int historyLines;  // kNoHistoryValue: "RecentTrace" not there yet
    Calls expected;
};
// Names the case in test listings, which ctest keeps as the test's name.
void PrintTo(const CountCase& count, std::ostream* out) { *out << count.label; }

// A DWORD switch costs one query per read; a text switch two (the DWORD
// attempt, then the text). A stored history is queried twice, a missing one once.
const CountCase kCases[] = {
    {"DwordSwitchNoHistoryYet", Switch::DwordOn, kNoHistoryValue, {2, 2, 2 + 1, 10 + 4, 4, 0}},
    {"DwordSwitchEmptyHistory", Switch::DwordOn, 0, {2, 2, 2 + 2, 10 + 4, 4, 0}},
    {"DwordSwitchHistoryOf20", Switch::DwordOn, 20, {2, 2, 2 + 2, 10 + 4, 4, 0}},
    {"DwordSwitchFullHistory", Switch::DwordOn, 40, {2, 2, 2 + 2, 10 + 4, 4, 0}},
    {"TextSwitchHistoryOf20", Switch::TextOn, 20, {2, 2, 4 + 2, 10 + 4, 4, 0}},
    // Off: one read of the switch and nothing else.
    {"SwitchOff", Switch::DwordOff, 20, {1, 0, 1, 0, 1, 0}},
    {"SwitchKeyMissing", Switch::KeyMissing, 20, {1, 0, 0, 0, 0, 0}},
};

class RegistryCallCountTest : public RegistryTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RegistryCallCountTest, OneStepMakesExactlyTheCallsItNeeds) {
    const CountCase& c = GetParam();
    const WString configKey = GetDiagnosticsConfigSubKey(DOCX_SPEC);
    switch (c.switchValue) {
    case Switch::DwordOn: PutDword(configKey, WIDE("Enabled"), 1); break;
    case Switch::TextOn: PutString(configKey, WIDE("Enabled"), WIDE("1")); break;
    case Switch::DwordOff: PutDword(configKey, WIDE("Enabled"), 0); break;
    case Switch::KeyMissing: break;
    }
    if (c.historyLines != kNoHistoryValue)
        PutValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace"), REG_MULTI_SZ,
                 MultiStringBytes(EarlierLines(c.historyLines)));

    // Three steps in a row cost three times one step: nothing is kept between them.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        if (c.historyLines == kNoHistoryValue) DeleteTree(GetNativeTraceSubKey(DOCX_SPEC));
        posix_registry::ResetCounters();
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("Invoke dispid=3 flags=0x0001"), S_OK,
                  WIDE(""));
        EXPECT_EQ(c.expected, Counted());
    }
    size_t expectedLines = c.historyLines == kNoHistoryValue ? 1 : static_cast<size_t>(c.historyLines);
    if (c.expected.set > 0 && c.historyLines != kNoHistoryValue)
        expectedLines = std::min<size_t>(expectedLines + 3, 40);
    EXPECT_EQ(expectedLines, RecentTrace(DOCX_SPEC).size())
        << "the counts above belong to a step that did not do its work";
}

INSTANTIATE_TEST_SUITE_P(Steps, RegistryCallCountTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace

}  // namespace kestrane
