// The road of a typical Word start with one registry call failing, for every
// call the road makes and a few error codes: every result stays that of the
// run without faults, everything held is given back, and the history only
// ever loses lines.

#include <gtest/gtest.h>

#include "tests/faults/history_checks.h"
#include "tests/shim/shim_fixture.h"
#include "tests/support/word_start.h"

namespace kestrane {

namespace {

using posix_registry::Call;
using posix_registry::CallCount;

struct CallKind {
    Call call;
    const char* name;
};
constexpr CallKind kCallKinds[] = {
    {Call::OpenKey, "open"},      {Call::CreateKey, "create"},         {Call::QueryValue, "query"},
    {Call::SetValue, "set"},      {Call::DeleteValue, "delete value"}, {Call::DeleteKey, "delete key"},
    {Call::EnumKey, "enum keys"}, {Call::EnumValue, "enum values"},    {Call::CloseKey, "close"},
};
static_assert(std::size(kCallKinds) == posix_registry::kCallKinds);

struct FaultCase {
    const char* label;
    LSTATUS error;
    int earlierLines;  // history left by an earlier session; 35 makes the road cross 40 lines
};
// Names the case in test listings, which ctest keeps as the test's name.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.label; }

class RegistryFaultTest : public ShimTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // A fresh registry with the switch on and the earlier history, and a
    // fresh runtime, once everything of the previous road is given back.
    void Restart() {
        ExpectEverythingGivenBack();
        runtime().Reset();
        posix_registry::Reset();
        SetSwitch(DOCX_SPEC, true);
        if (GetParam().earlierLines > 0)
            PutValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace"), REG_MULTI_SZ,
                     MultiStringBytes(EarlierLines(GetParam().earlierLines)));
        posix_registry::ResetCounters();
    }

    void ExpectEverythingGivenBack() {
        EXPECT_EQ(objectCountAtStart_, g_objectCount.load()) << "a shim object outlived the road";
        EXPECT_TRUE(runtime().liveHandles.empty()) << "a managed object handle was never released";
        for (const auto& connect : runtime().connects)
            EXPECT_EQ(0, connect->references) << "a Connect reference leaked";
    }

    std::vector<std::string> ManagedCalls() {
        return runtime().connects.empty() ? std::vector<std::string>{} : runtime().LatestConnect().calls;
    }
};

TEST_P(RegistryFaultTest, AnyFailingCallKeepsResultsAndOnlyDropsTraceLines) {
    // The road's own lines, from a run that starts with no history.
    posix_registry::Reset();
    SetSwitch(DOCX_SPEC, true);
    PlayWordStart();
    const std::vector<WString> roadLines = RecentTrace(DOCX_SPEC);
    ASSERT_FALSE(roadLines.empty());
    ASSERT_LT(roadLines.size(), kTraceHistoryLines);
    for (const WString& line : roadLines) ASSERT_TRUE(IsWellFormedLine(line)) << ToUtf8(line);
    std::vector<WString> everyLine = EarlierLines(GetParam().earlierLines);
    everyLine.insert(everyLine.end(), roadLines.begin(), roadLines.end());

    // The run without faults that every faulted run is held against.
    Restart();
    const WordStartOutcome clean = PlayWordStart();
    const std::vector<std::string> cleanManagedCalls = ManagedCalls();
    uint64_t callsOfKind[posix_registry::kCallKinds] = {};
    uint64_t roadCalls = 0;
    for (const CallKind& kind : kCallKinds)
        roadCalls += callsOfKind[static_cast<int>(kind.call)] = CallCount(kind.call);
    ASSERT_EQ(CallCount(), roadCalls);
    ASSERT_GT(roadCalls, 0u);
    ASSERT_EQ(CallCount(Call::OpenKey) + CallCount(Call::CreateKey), CallCount(Call::CloseKey));
    {
        std::vector<WString> lines;
        ASSERT_TRUE(IsBoundedHistory(GetValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace")), lines));
        const size_t kept = std::min(everyLine.size(), kTraceHistoryLines);
        ASSERT_EQ(kept, lines.size());
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(WithoutStamp(everyLine[everyLine.size() - kept + i]), WithoutStamp(lines[i]));
    }

    // Each call of the road is the n-th of its kind for exactly one n, so
    // walking every kind's calls fails each call of the road once, and says
    // which kind failed.
    uint64_t faultedRuns = 0;
    for (const CallKind& kind : kCallKinds) {
        for (uint64_t n = 1; n <= callsOfKind[static_cast<int>(kind.call)]; ++n) {
            SCOPED_TRACE(::testing::Message() << "call " << n << " of kind " << kind.name << " fails");
            Restart();
            posix_registry::AddFault({kind.call, std::nullopt, std::nullopt, n, GetParam().error});
            const WordStartOutcome faulted = PlayWordStart();
            const uint64_t opened = CallCount(Call::OpenKey) + CallCount(Call::CreateKey);
            const uint64_t closed = CallCount(Call::CloseKey);
            const uint64_t reached = CallCount(kind.call);
            posix_registry::ClearFaults();
            ++faultedRuns;

            EXPECT_GE(reached, n) << "the road no longer reaches the failing call";
            EXPECT_EQ(clean, faulted);
            EXPECT_EQ(cleanManagedCalls, ManagedCalls());
            ExpectEverythingGivenBack();
            const bool failedOpen = kind.call == Call::OpenKey || kind.call == Call::CreateKey;
            EXPECT_EQ(opened - (failedOpen ? 1 : 0), closed) << "a key handle was not closed, or closed twice";

            std::vector<WString> lines;
            EXPECT_TRUE(IsBoundedHistory(GetValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace")), lines));
            for (const WString& line : lines) EXPECT_TRUE(IsWellFormedLine(line)) << ToUtf8(line);
            EXPECT_TRUE(IsInOrderWithin(lines, everyLine));
            if (HasFailure()) return;
        }
    }
    EXPECT_EQ(roadCalls, faultedRuns);
}

INSTANTIATE_TEST_SUITE_P(Errors, RegistryFaultTest,
                         ::testing::Values(FaultCase{"AccessDenied", ERROR_ACCESS_DENIED, 0},
                                           FaultCase{"FileNotFound", ERROR_FILE_NOT_FOUND, 0},
                                           FaultCase{"MoreData", ERROR_MORE_DATA, 0},
                                           FaultCase{"AccessDeniedNearFullHistory", ERROR_ACCESS_DENIED, 35}),
                         [](const auto& test) { return std::string(test.param.label); });

}  // namespace

}  // namespace kestrane
