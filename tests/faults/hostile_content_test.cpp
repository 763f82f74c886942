// Values that another tool left in the registry in any shape: whatever the
// history or the switch holds, the road of a typical start gives the same
// results, never crashes, and leaves a history of at most 40 lines.

#include <gtest/gtest.h>

#include "tests/faults/history_checks.h"
#include "tests/shim/shim_fixture.h"
#include "tests/support/word_start.h"

namespace kestrane {

namespace {

// `count` lines of `chars` characters each, numbered so that order shows.
std::vector<WString> ForeignLines(int count, size_t chars) {
    std::vector<WString> lines;
    for (int i = 0; i < count; ++i) {
        WString line = WidenAscii("foreign " + std::to_string(i) + " ");
        // Pads with x or cuts to the exact length; the lengths used below, 200 and 20, leave room
        // for the whole number.
        line.resize(chars, WIDE('x'));
        lines.push_back(line);
    }
    return lines;
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& piece, size_t times) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

// Trims its own copy; a list of `count` lines or fewer comes back whole.
std::vector<WString> Last(std::vector<WString> lines, size_t count) {
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

// SetUp plays the road once for a baseline; each test then calls Restart before storing its
// hostile value and holds the road played again against that baseline.
class HostileContentTest : public ShimTest {
protected:
    // The road's own lines and results, from a registry holding only the switch.
    void SetUp() override {
        ShimTest::SetUp();
        clean_ = PlayWordStart();
        roadLines_ = RecentTrace(DOCX_SPEC);
        ASSERT_FALSE(roadLines_.empty());
    }

    // Leaves the registry empty, the switch included, so a test has to store its switch again.
    // References are checked first, while the connects of the previous road can still be looked
    // at.
    void Restart() {
        for (const auto& connect : runtime().connects) EXPECT_EQ(0, connect->references);
        runtime().Reset();
        posix_registry::Reset();
    }

    // The history after the road, checked for shape.
    std::vector<WString> HistoryAfterRoad() {
        EXPECT_EQ(clean_, PlayWordStart());
        std::vector<WString> lines;
        // A missing RecentTrace passes as no lines, which the switched-off cases rely on.
        EXPECT_TRUE(IsBoundedHistory(GetValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace")), lines));
        return lines;
    }

    // Timestamps aside: the road's lines carry the time they were written.
    static std::vector<WString> Stripped(const std::vector<WString>& lines) {
        std::vector<WString> bare;
        // Foreign lines stay whole: cutting 24 characters would turn both "foreign a" and "foreign
        // b" into empty strings and hide a wrong order.
        for (const WString& line : lines) bare.push_back(IsWellFormedLine(line) ? WithoutStamp(line) : line);
        return bare;
    }

    WordStartOutcome clean_;
    std::vector<WString> roadLines_;
};

struct HistoryCase {
    const char* label;
    DWORD type;
    std::vector<uint8_t> bytes;
    std::vector<WString> readsAs;  // what of it the next append keeps in front of its line
};

std::vector<HistoryCase> HistoryCases() {
    const std::vector<WString> manyLines = ForeignLines(5000, 200);  // about 2 MB
    WString hugeLine(2'000'000, WIDE('h'));
    std::vector<uint8_t> hugeLineBytes = TextBytes(hugeLine, false);
    hugeLineBytes.push_back('!');  // odd: the last character is '!' and a zero high byte
    std::vector<uint8_t> cutAfterTwo = MultiStringBytes({WIDE("foreign a"), WIDE("foreign b")});
    cutAfterTwo.pop_back();
    cutAfterTwo.pop_back();
    const std::vector<uint8_t> afterEmpty = MultiStringBytes(ForeignLines(100, 20));
    // This zero follows the one that ends "foreign b" and so reads as an empty string, which ends
    // the list; none of the hundred lines behind it may show up in the history.
    cutAfterTwo.insert(cutAfterTwo.end(), {0, 0});
    cutAfterTwo.insert(cutAfterTwo.end(), afterEmpty.begin(), afterEmpty.end());
    const WString odd = {WIDE('f'), WIDE('o'), WIDE('r'), 0xD800, 0xFFFF, WIDE('z')};  // lone surrogate, non-character

    // Bytes of the right type are expected to be read even when cut short: the single byte 'f'
    // gives "f", its missing high byte taken as zero. The last three cases have another type, so
    // nothing of them is kept.
    return {
        {"ThousandsOfLinesInMegabytes", REG_MULTI_SZ, MultiStringBytes(manyLines), manyLines},
        {"OneHugeUnterminatedLineOfOddLength", REG_MULTI_SZ, hugeLineBytes, {hugeLine + WIDE("!")}},
        {"EmptyStringHidesTheRest", REG_MULTI_SZ, cutAfterTwo, {WIDE("foreign a"), WIDE("foreign b")}},
        {"SingleByte", REG_MULTI_SZ, {'f'}, {WIDE("f")}},
        {"NoBytes", REG_MULTI_SZ, {}, {}},
        {"OnlyZeros", REG_MULTI_SZ, std::vector<uint8_t>(1000, 0), {}},
        {"OddCharactersKept", REG_MULTI_SZ, MultiStringBytes({odd}), {odd}},
        {"PlainString", REG_SZ, TextBytes(WIDE("foreign text")), {}},
        {"Dword", REG_DWORD, {1, 0, 0, 0}, {}},
        {"HugeBinaryOfOddLength", REG_BINARY, Repeated({0x41, 0, 0}, 400'001), {}},
    };
}

TEST_F(HostileContentTest, HistoryInAnyShapeEndsAsTheNewestFortyLines) {
    for (const HistoryCase& c : HistoryCases()) {
        SCOPED_TRACE(c.label);
        Restart();
        SetSwitch(DOCX_SPEC, true);
        PutValue(GetNativeTraceSubKey(DOCX_SPEC), WIDE("RecentTrace"), c.type, c.bytes);

        // Trimming to 40 at each append leaves the same tail as one cut at the end. If the road
        // wrote 12 lines after the 5000 foreign ones, foreign 4972 to 4999 would stay in front of
        // them.
        std::vector<WString> expected = c.readsAs;
        expected.insert(expected.end(), roadLines_.begin(), roadLines_.end());
        const std::vector<WString> lines = HistoryAfterRoad();
        const std::vector<WString> kept = Last(expected, kTraceHistoryLines);
        EXPECT_EQ(kept.size(), lines.size());
        // Compared inside EXPECT_TRUE so that a mismatch prints this message and not lines of two
        // million characters.
        EXPECT_TRUE(Stripped(kept) == Stripped(lines)) << "the history is not the newest lines in order";
        if (HasFailure()) return;
    }
}

struct SwitchCase {
    const char* label;
    DWORD type;
    std::vector<uint8_t> bytes;
    bool on;
};

// Text counts up to its first zero: "yes", 0, "zz" is on, while 0, "1" is off. A DWORD may be
// short, so a single byte 1 is on, but 100,000 such bytes are off, as are half a million '1'
// characters.
std::vector<SwitchCase> SwitchCases() {
    return {
        {"MegabyteOfOnes", REG_SZ, Repeated({'1', 0}, 500'000), false},
        {"MegabyteOfOnesAsMultiString", REG_MULTI_SZ, Repeated({'1', 0}, 500'000), false},
        {"NoBytes", REG_SZ, {}, false},
        {"SingleByteOne", REG_SZ, {'1'}, true},
        {"YesThenNulThenGarbage", REG_SZ, TextBytes(WString(WIDE("yes")) + WChar{0} + WIDE("zz"), false), true},
        {"NulFirst", REG_SZ, TextBytes(WString(1, WChar{0}) + WIDE("1"), false), false},
        {"DwordOfOneByte", REG_DWORD, {1}, true},
        {"DwordOfTwoZeroBytes", REG_DWORD, {0, 0}, false},
        {"DwordOfNoBytes", REG_DWORD, {}, false},
        {"HugeDword", REG_DWORD, Repeated({1}, 100'000), false},
    };
}

TEST_F(HostileContentTest, SwitchInAnyShapeGivesTheSameResults) {
    for (const SwitchCase& c : SwitchCases()) {
        SCOPED_TRACE(c.label);
        Restart();
        PutValue(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), c.type, c.bytes);
        const std::vector<WString> lines = HistoryAfterRoad();
        // When on, the history is the road's lines alone, since nothing was stored before; when
        // off, there are none and the trace key itself must not exist.
        EXPECT_EQ(c.on ? roadLines_.size() : 0u, lines.size());
        EXPECT_EQ(c.on, KeyPresent(GetNativeTraceSubKey(DOCX_SPEC)));
        if (HasFailure()) return;
    }
}

TEST_F(HostileContentTest, SnapshotValuesOfOtherTypesAreReplacedByText) {
    Restart();
    SetSwitch(DOCX_SPEC, true);
    const WString traceKey = GetNativeTraceSubKey(DOCX_SPEC);
    PutValue(traceKey, WIDE("LastStage"), REG_BINARY, Repeated({0xAB}, 1'000'001));
    PutValue(traceKey, WIDE("HostTag"), REG_DWORD, {7, 0, 0, 0});
    PutValue(traceKey, WIDE("LastWriteUtc"), REG_MULTI_SZ, MultiStringBytes({WIDE("a"), WIDE("b")}));
    HistoryAfterRoad();
    // Each step overwrites the snapshot, so the stage of the road's last step is what remains.
    EXPECT_EQ(WString(WIDE("on_disconnection")), GetString(traceKey, WIDE("LastStage")));
    EXPECT_EQ(WString(WIDE("DOCX")), GetString(traceKey, WIDE("HostTag")));
    auto stamp = GetString(traceKey, WIDE("LastWriteUtc"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(24u, stamp->size());
}

}  // namespace

}  // namespace kestrane
