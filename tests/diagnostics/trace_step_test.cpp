// The step record: the ten snapshot values, the history line and what
// happens when parts of the registry refuse.

#include <gtest/gtest.h>

#include <regex>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/module.h"
#include "tests/support/registry_fixture.h"

#ifndef _WIN32
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// Runs TraceStep against the test registry and reads back its two results: the snapshot values,
// which hold the latest step, and the line added to the history. A step checks the switch, writes
// the snapshot, then appends through AppendTrace, which checks the switch again and adds the host
// values. The tests pin the line format, null and overlong texts, embedded NULs and the cutting of
// text without splitting a character. Where the registry is simulated, faults show which parts
// survive when a call is refused.
const WString kTimestampPattern = WIDE("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z");

// Splits a line into its 24-character stamp and the rest.
std::pair<WString, WString> SplitStamp(const WString& line) {
    // A line too short for a stamp comes back whole with an empty rest, so the caller's checks
    // fail with a message; substr(24) would throw instead.
    if (line.size() < 24) return {line, WString()};
    return {line.substr(0, 24), line.substr(24)};
}

// Checks the shape only: regex_match must cover the whole text, but a month of 99 would pass.
bool LooksLikeTimestamp(const WString& text) {
    std::string narrow = ToUtf8(text);
    return std::regex_match(narrow, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"));
}

class TraceStepTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        SetSwitch(DOCX_SPEC, true);
    }
    WString Key() const { return GetNativeTraceSubKey(DOCX_SPEC); }
};

TEST_F(TraceStepTest, WritesTheTenSnapshotValuesThenTheHostValues) {
    TraceStep(DOCX_SPEC, WIDE("managed_load_start"), WIDE("INFO"), WIDE("Beginning managed add-in activation."), 0,
              WIDE(""));

    const WString expectedAssembly = GetModuleDirectory() + kPathSeparator + WIDE("KestraneDOCXCOM.dll");
    // Nine of the ten snapshot values and the two host values have texts known beforehand. The
    // tenth, "LastWriteUtc", changes with each run and is checked by its shape below.
    const std::vector<std::pair<const WChar*, WString>> expected = {
        {WIDE("LastStage"), WIDE("managed_load_start")},
        {WIDE("LastStatus"), WIDE("INFO")},
        {WIDE("LastDetail"), WIDE("Beginning managed add-in activation.")},
        {WIDE("LastHResult"), WIDE("0x00000000")},
        {WIDE("SuggestedNextStep"), WIDE("")},
        {WIDE("NativeShimModulePath"), GetModulePath()},
        {WIDE("ExpectedManagedAssemblyPath"), expectedAssembly},
        {WIDE("ManagedTypeName"), WIDE("KestraneDOCX.Connect")},
        {WIDE("ProcessBitness"), sizeof(void*) == 8 ? WIDE("x64") : WIDE("x86")},
        {WIDE("HostTag"), WIDE("DOCX")},
        {WIDE("ProgId"), WIDE("Kestrane.DOCXCOM.Addin")},
    };
    for (const auto& [name, text] : expected) {
        SCOPED_TRACE(ToUtf8(name));
        auto value = GetValue(Key(), name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(DWORD{REG_SZ}, value->type);
        EXPECT_EQ(TextBytes(text), value->bytes);  // (characters + 1) x 2 bytes
    }
    auto stamp = GetString(Key(), WIDE("LastWriteUtc"));
    ASSERT_TRUE(stamp.has_value());
    EXPECT_TRUE(LooksLikeTimestamp(*stamp)) << ToUtf8(*stamp);
    EXPECT_FALSE(GetModulePath().empty());

#ifndef _WIN32
    // Values are listed in the order they were first written.
    const std::vector<WString> order = {WIDE("LastStage"),
                                        WIDE("LastStatus"),
                                        WIDE("LastDetail"),
                                        WIDE("LastHResult"),
                                        WIDE("SuggestedNextStep"),
                                        WIDE("NativeShimModulePath"),
                                        WIDE("ExpectedManagedAssemblyPath"),
                                        WIDE("ManagedTypeName"),
                                        WIDE("ProcessBitness"),
                                        WIDE("LastWriteUtc"),
                                        WIDE("HostTag"),
                                        WIDE("ProgId"),
                                        WIDE("RecentTrace")};
    // The append writes "LastWriteUtc" again, but the value keeps its first place, ahead of
    // "HostTag". The order therefore shows that the snapshot is complete before the append begins.
    EXPECT_EQ(order, ListValueNames(Key()));
#endif
}

TEST_F(TraceStepTest, LineCarriesStampStatusStageDetailAndCode) {
    struct Case {
        const char* label;
        const WChar* stage;
        const WChar* status;
        WString detail;
        HRESULT hr;
        WString expectedRest;  // everything after the 24-character stamp
    };
    // An empty detail drops its separator too, while a null stage leaves its two surrounding
    // spaces. A detail may itself contain " :: " or a line break, and neither is escaped, so only
    // the last separator reliably marks the code.
    const std::vector<Case> cases = {
        {"typical step", WIDE("managed_load_start"), WIDE("INFO"), WIDE("Beginning managed add-in activation."), 0,
         WIDE(" [INFO] managed_load_start :: Beginning managed add-in activation. :: 0x00000000")},
        {"empty detail gives one separator", WIDE("shim_ctor"), WIDE("INFO"), WIDE(""), 0,
         WIDE(" [INFO] shim_ctor :: 0x00000000")},
        {"null status leaves the brackets empty", WIDE("x"), nullptr, WIDE("d"), 0, WIDE(" [] x :: d :: 0x00000000")},
        {"null stage", nullptr, WIDE("ERROR"), WIDE(""), E_FAIL, WIDE(" [ERROR]  :: 0x80004005")},
        {"detail copied unchanged", WIDE("s"), WIDE("INFO"), WIDE("a :: b\r\nc"), E_OUTOFMEMORY,
         WIDE(" [INFO] s :: a :: b\r\nc :: 0x8007000E")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TraceStep(DOCX_SPEC, c.stage, c.status, c.detail, c.hr, WIDE(""));
        auto lines = RecentTrace(DOCX_SPEC);
        ASSERT_FALSE(lines.empty());
        auto [stamp, rest] = SplitStamp(lines.back());
        EXPECT_TRUE(LooksLikeTimestamp(stamp)) << ToUtf8(stamp);
        EXPECT_EQ(ToUtf8(c.expectedRest), ToUtf8(rest));
    }
    // Each step adds one entry, even the one whose detail spans two lines.
    EXPECT_EQ(cases.size(), RecentTrace(DOCX_SPEC).size());
}

TEST_F(TraceStepTest, NullTextsAreStoredAsEmptyStrings) {
    TraceStep(DOCX_SPEC, nullptr, nullptr, WIDE(""), 0, nullptr);
    for (const WChar* name : {WIDE("LastStage"), WIDE("LastStatus"), WIDE("LastDetail"), WIDE("SuggestedNextStep")}) {
        SCOPED_TRACE(ToUtf8(name));
        auto value = GetValue(Key(), name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(DWORD{REG_SZ}, value->type);
        // Empty text is stored as its terminator alone, two bytes; the value is still written, so
        // an older step's text cannot remain.
        EXPECT_EQ((std::vector<uint8_t>{0, 0}), value->bytes);
    }
}

TEST_F(TraceStepTest, SwitchOffWritesNothing) {
    SetSwitch(DOCX_SPEC, false);
    TraceStep(DOCX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE("x"), 0, WIDE(""));
    EXPECT_FALSE(KeyPresent(Key()));
    // Another host's switch does not open this one.
    SetSwitch(XLSX_SPEC, true);
    TraceStep(DOCX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE("x"), 0, WIDE(""));
    EXPECT_FALSE(KeyPresent(Key()));
}

TEST(TraceLineTest, NulInsideTheLineIsReplacedSoTheHistoryStaysWhole) {
    // In a REG_MULTI_SZ list one zero ends a string and a second ends the list, so two in a row
    // would cut off "b", the code and all later lines.
    WString detail = WIDE("a");
    detail.push_back(0);
    detail.push_back(0);
    detail += WIDE("b");
    WString line = BuildTraceLine(WIDE("T"), WIDE("s"), WIDE("INFO"), detail, 0);
    EXPECT_EQ(WString::npos, line.find(WChar{0}));
    // Each NUL becomes one U+2400 character, so the length of the text does not change.
    EXPECT_EQ(ToUtf8(WIDE("T [INFO] s :: a\u2400\u2400b :: 0x00000000")), ToUtf8(line));
}

// A failing add-in's exception text of any size: the history line stays
// bounded and still ends with its code; "LastDetail" keeps far more; both say
// they were cut, and neither holds a NUL that would end it for its readers.
struct LongDetail {
    const char* name;
    size_t chars;
    // Whether the history line must carry the cut marker; it has a lower limit than "LastDetail",
    // which is why the two flags are separate.
    bool lineCut;
    bool lastDetailCut;
};
// The sizes lie on both sides of the two limits. A detail of exactly kLastDetailMaxChars still
// fits the snapshot whole but not the line. The last one is 1 << 20 characters, which at two bytes
// each makes two megabytes.
const LongDetail kLongDetails[] = {
    {"Short", 100, false, false},
    {"JustOverALine", 4096, true, false},
    {"ExactlyTheSnapshotCap", kLastDetailMaxChars, true, false},
    {"HundredThousand", 100000, true, true},
    {"TwoMegabytes", 1 << 20, true, true},
};
// Lets gtest print the case by name; it is found through the namespace of LongDetail.
void PrintTo(const LongDetail& detail, std::ostream* out) { *out << detail.name; }

// Inherits the set-up that turns the switch on, and adds only the parameter.
class LongDetailTest : public TraceStepTest, public ::testing::WithParamInterface<LongDetail> {};

TEST_P(LongDetailTest, LineAndSnapshotStayBoundedAndSayTheyWereCut) {
    const LongDetail& c = GetParam();
    WString detail(c.chars, WIDE('x'));
    detail[1] = 0;  // as an exception text with an embedded NUL would have it
    // The marker gives the length before the cut, so a reader can tell how much is gone: "[cut:
    // 100000 characters in all]" for the fourth case.
    const std::string marker = "[cut: " + std::to_string(c.chars) + " characters in all]";
    TraceStep(DOCX_SPEC, WIDE("managed_load_exception"), WIDE("ERROR"), detail, E_FAIL, WIDE(""));

    const std::vector<WString> history = RecentTrace(DOCX_SPEC);
    ASSERT_EQ(1u, history.size());
    const std::string line = ToUtf8(history[0]);
    EXPECT_LE(history[0].size(), kTraceLineMaxChars);
    EXPECT_EQ(c.lineCut, line.find(marker) != std::string::npos) << line.substr(0, 200);
    // The ending is " :: " with 4 characters and the code with 10, 14 together. All are ASCII, so
    // counting bytes of the UTF-8 text is exact here.
    EXPECT_EQ(" :: 0x80004005", line.substr(line.size() - 14)) << "the code the tool parses is kept";

    const auto lastDetail = GetString(Key(), WIDE("LastDetail"));
    ASSERT_TRUE(lastDetail);
    EXPECT_LE(lastDetail->size(), kLastDetailMaxChars);
    EXPECT_EQ(c.lastDetailCut, ToUtf8(*lastDetail).find(marker) != std::string::npos);
    if (!c.lastDetailCut) {
        // Equal length also shows that the NUL at index 1 was replaced one for one and did not end
        // the text.
        EXPECT_EQ(c.chars, lastDetail->size()) << "an uncut detail is kept whole, past its NUL";
    }
    EXPECT_EQ(WChar{0x2400}, (*lastDetail)[1]);
    EXPECT_EQ(WString::npos, lastDetail->find(WChar{0}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongDetailTest, ::testing::ValuesIn(kLongDetails),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CutToFitTest, KeepsTextThatFitsAndNeverSplitsASurrogatePair) {
    // A text exactly as long as the limit is returned as it is, without a marker.
    EXPECT_EQ(WString(WIDE("abc")), CutToFit(WIDE("abc"), 3));
    const WString cut = CutToFit(WString(100, WIDE('a')), 40);
    EXPECT_EQ(40u, cut.size());
    // The marker for 100 characters is 33 long, so a limit of 40 leaves 7 characters of text in
    // front of it.
    EXPECT_EQ(" ... [cut: 100 characters in all]", ToUtf8(cut.substr(7)));
    // "😀" is a surrogate pair; a cut inside it would leave a lone high surrogate.
    WString pairs;
    // 50 pairs make 100 units, so the marker is again 33 long.
    for (int i = 0; i < 50; ++i) pairs += WIDE("\U0001F600");
    // These limits leave room for 7 to 12 units, odd and even. With room for 7, only 6 may be
    // kept, or half a pair would remain.
    for (size_t max = 40; max < 46; ++max) {
        const WString fitted = CutToFit(pairs, max);
        EXPECT_LE(fitted.size(), max);
        const size_t marker = fitted.find(WIDE(" ... [cut"));
        ASSERT_NE(WString::npos, marker);
        // The text holds nothing but pairs, so each starts at an even index, and a marker at an
        // even index follows a whole pair.
        EXPECT_EQ(0u, marker % 2) << "cut at " << max;
    }
}

#ifndef _WIN32
using posix_registry::Call;
using posix_registry::Fault;

TEST_F(TraceStepTest, TraceKeyThatCannotBeCreatedWritesNothing) {
    // Refuses the creation of the trace key, so neither the snapshot nor the append has a place to
    // write.
    posix_registry::AddFault(Fault{Call::CreateKey, Key(), std::nullopt, std::nullopt, ERROR_ACCESS_DENIED});
    TraceStep(DOCX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE("x"), 0, WIDE(""));
    EXPECT_FALSE(KeyPresent(Key()));
}

TEST_F(TraceStepTest, FailedSnapshotWriteIsPassedOver) {
    // Refuses one value in the middle of the snapshot. The value after it and the history line
    // must still be written, as one failure does not end the step.
    posix_registry::AddFault(
        Fault{Call::SetValue, std::nullopt, WString(WIDE("LastDetail")), std::nullopt, ERROR_ACCESS_DENIED});
    TraceStep(DOCX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE("x"), 0, WIDE("next"));
    EXPECT_FALSE(GetValue(Key(), WIDE("LastDetail")).has_value());
    EXPECT_EQ(WString(WIDE("next")), GetString(Key(), WIDE("SuggestedNextStep")));
    EXPECT_EQ(1u, RecentTrace(DOCX_SPEC).size());
}

TEST_F(TraceStepTest, SwitchTurnedOffBeforeTheAppendKeepsOnlyTheSnapshot) {
    // The second read of the switch (the one in AppendTrace) finds it gone.
    posix_registry::AddFault(
        Fault{Call::OpenKey, GetDiagnosticsConfigSubKey(DOCX_SPEC), std::nullopt, 2, ERROR_FILE_NOT_FOUND});
    TraceStep(DOCX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE("x"), 0, WIDE(""));
    // The snapshot falls between the two switch reads and so stays. "HostTag" and "ProgId" are
    // missing because the append writes them, not the snapshot.
    EXPECT_EQ(WString(WIDE("shim_ctor")), GetString(Key(), WIDE("LastStage")));
    EXPECT_FALSE(GetValue(Key(), WIDE("RecentTrace")).has_value());
    EXPECT_FALSE(GetValue(Key(), WIDE("HostTag")).has_value());
    EXPECT_FALSE(GetValue(Key(), WIDE("ProgId")).has_value());
}
#endif

}  // namespace

}  // namespace kestrane
