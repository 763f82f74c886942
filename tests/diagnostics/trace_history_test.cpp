// The REG_MULTI_SZ codec and the bounded "RecentTrace" history.

#include <gtest/gtest.h>

#include "diagnostics/registry_values.h"
#include "diagnostics/testing/append_trace.h"
#include "diagnostics/trace_keys.h"
#include "platform/unique_hkey.h"
#include "tests/support/registry_fixture.h"

#ifndef _WIN32
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// Tests how string lists are stored as REG_MULTI_SZ bytes, and how AppendTrace uses such a list as
// a history of at most 40 lines. The codec tests write raw bytes and read them back through
// ReadMultiString, or the other way round. The append tests plant a history, append a line and
// read the result with RecentTrace; the host's switch must be on first, or nothing is written.
// Where the registry is simulated, injected faults show that a failed call costs at most the new
// line or one value, not the stored history.
std::vector<WString> Lines(int first, int count) {
    std::vector<WString> lines;
    for (int i = first; i < first + count; ++i) lines.push_back(WidenAscii("line " + std::to_string(i)));
    return lines;
}

// Built on the first call, not at program start, so it does not depend on the order in which
// globals of different files are initialized.
const WString& TraceKey() {
    static const WString key = GetNativeTraceSubKey(DOCX_SPEC);
    return key;
}

class MultiStringTest : public RegistryTest {
protected:
    // Stores the bytes as given, so shapes that WriteMultiString would not produce still reach the
    // reader. The open is checked with EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value.
    std::vector<WString> ReadStored(DWORD type, const std::vector<uint8_t>& bytes) {
        PutValue(TraceKey(), WIDE("List"), type, bytes);
        UniqueHKey key;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, TraceKey().c_str(), 0, KEY_READ, key.put()));
        return ReadMultiString(key.get(), WIDE("List"));
    }
};

TEST_F(MultiStringTest, WritesEachStringTerminatedAndOneMoreZero) {
    {
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, TraceKey().c_str(), 0, nullptr, 0,
                                                 KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr));
        WriteMultiString(key.get(), WIDE("List"), {WIDE("ab"), WIDE("c")});
        WriteMultiString(key.get(), WIDE("Empty"), {});
    }
    auto stored = GetValue(TraceKey(), WIDE("List"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(DWORD{REG_MULTI_SZ}, stored->type);
    // "ab" and its zero take 6 bytes, "c" and its zero 4, and the zero that closes the list 2,
    // which makes 12.
    EXPECT_EQ((std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0}), stored->bytes);
    auto empty = GetValue(TraceKey(), WIDE("Empty"));
    ASSERT_TRUE(empty);
    // A list without strings is just the closing zero character, not a value of zero bytes.
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), empty->bytes);
}

TEST_F(MultiStringTest, ReadsStoredShapes) {
    struct Case {
        const char* label;
        DWORD type;
        std::vector<uint8_t> bytes;
        std::vector<WString> expected;
    };
    // An empty string looks the same as the end of the list, so "three" behind it is not read. In
    // the odd case the half character 'b' is dropped. The literal with a NUL inside needs its
    // length of 4 given, or the view would stop after "ab".
    const std::vector<Case> cases = {
        {"two strings", REG_MULTI_SZ, MultiStringBytes({WIDE("ab"), WIDE("c")}), {WIDE("ab"), WIDE("c")}},
        {"no final zeros", REG_MULTI_SZ, TextBytes(WStringView(WIDE("ab\0c"), 4), false), {WIDE("ab"), WIDE("c")}},
        {"odd byte count", REG_MULTI_SZ, {'a', 0, 'b'}, {WIDE("ab")}},
        {"empty string ends the list",
         REG_MULTI_SZ,
         MultiStringBytes({WIDE("one"), WIDE("two"), WIDE(""), WIDE("three")}),
         {WIDE("one"), WIDE("two")}},
        {"only terminators", REG_MULTI_SZ, {0, 0, 0, 0}, {}},
        {"stored as REG_SZ", REG_SZ, TextBytes(WIDE("text")), {}},
        {"stored as REG_BINARY", REG_BINARY, {'a', 0, 0, 0}, {}},
        {"zero bytes", REG_MULTI_SZ, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.expected, ReadStored(c.type, c.bytes));
    }
}

TEST_F(MultiStringTest, MissingValueReadsAsEmpty) {
    // Creates the key, so that the open succeeds and only the value is missing.
    PutDword(TraceKey(), WIDE("Other"), 1);
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, TraceKey().c_str(), 0, KEY_READ, key.put()));
    EXPECT_TRUE(ReadMultiString(key.get(), WIDE("List")).empty());
}

class AppendTraceTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        SetSwitch(DOCX_SPEC, true);
    }
};

TEST_F(AppendTraceTest, KeepsTheNewestFortyLines) {
    struct Case {
        const char* label;
        int stored;
        size_t expectedCount;
    };
    // A stored count of -1 means that no history value is written at all, which differs from a
    // list with no lines.
    for (const Case& c : {Case{"absent", -1, 1}, Case{"39 lines", 39, 40}, Case{"40 lines", 40, 40},
                          Case{"50 lines from another tool", 50, 40}}) {
        SCOPED_TRACE(c.label);
        DeleteTree(TraceKey());
        if (c.stored >= 0)
            PutValue(TraceKey(), WIDE("RecentTrace"), REG_MULTI_SZ, MultiStringBytes(Lines(1, c.stored)));
        AppendTrace(DOCX_SPEC, WIDE("newest"));
        auto history = RecentTrace(DOCX_SPEC);
        ASSERT_EQ(c.expectedCount, history.size());
        EXPECT_EQ(WString(WIDE("newest")), history.back());
        if (c.stored > 0) {
            // The oldest lines are the ones dropped.
            int firstKept = c.stored + 1 - static_cast<int>(c.expectedCount) + 1;
            auto expected = Lines(firstKept, static_cast<int>(c.expectedCount) - 1);
            expected.push_back(WIDE("newest"));
            EXPECT_EQ(expected, history);
        }
    }
}

TEST_F(AppendTraceTest, OddStoredHistoryIsReplacedCleanly) {
    // A value of another type holds no lines, so the append starts a new list and the type changes
    // with it.
    PutString(TraceKey(), WIDE("RecentTrace"), WIDE("not a list"));
    AppendTrace(DOCX_SPEC, WIDE("first"));
    auto stored = GetValue(TraceKey(), WIDE("RecentTrace"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(DWORD{REG_MULTI_SZ}, stored->type);
    EXPECT_EQ(MultiStringBytes({WIDE("first")}), stored->bytes);

    // Reading stops at the empty string, so "lost" is not among the lines and disappears when the
    // list is written back.
    PutValue(TraceKey(), WIDE("RecentTrace"), REG_MULTI_SZ,
             MultiStringBytes({WIDE("a"), WIDE("b"), WIDE(""), WIDE("lost")}));
    AppendTrace(DOCX_SPEC, WIDE("c"));
    EXPECT_EQ((std::vector<WString>{WIDE("a"), WIDE("b"), WIDE("c")}), RecentTrace(DOCX_SPEC));
}

TEST_F(AppendTraceTest, WritesHostIdentityAndTime) {
    AppendTrace(XLSX_SPEC, WIDE("ignored: switch off for Excel"));
    // The key itself must be absent: the switch is checked before the key is created.
    EXPECT_FALSE(KeyPresent(GetNativeTraceSubKey(XLSX_SPEC)));

    AppendTrace(DOCX_SPEC, WIDE("line"));
    EXPECT_EQ(WString(WIDE("DOCX")), GetString(TraceKey(), WIDE("HostTag")));
    EXPECT_EQ(WString(WIDE("Kestrane.DOCXCOM.Addin")), GetString(TraceKey(), WIDE("ProgId")));
    auto stamp = GetValue(TraceKey(), WIDE("LastWriteUtc"));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(DWORD{REG_SZ}, stamp->type);
    EXPECT_EQ(size_t{50}, stamp->bytes.size());  // 24 characters and the terminator
}

TEST_F(AppendTraceTest, SwitchOffWritesNothing) {
    SetSwitch(DOCX_SPEC, false);
    AppendTrace(DOCX_SPEC, WIDE("line"));
    EXPECT_FALSE(KeyPresent(TraceKey()));
}

#ifndef _WIN32
TEST_F(AppendTraceTest, KeyThatCannotBeCreatedLeavesEverythingAsItWas) {
    // Stored before the fault is added, so the history is in place when the append fails to create
    // its key.
    PutValue(TraceKey(), WIDE("RecentTrace"), REG_MULTI_SZ, MultiStringBytes({WIDE("kept")}));
    posix_registry::AddFault(
        {posix_registry::Call::CreateKey, TraceKey(), std::nullopt, std::nullopt, ERROR_ACCESS_DENIED});
    AppendTrace(DOCX_SPEC, WIDE("dropped"));
    posix_registry::ClearFaults();
    EXPECT_EQ(std::vector<WString>{WIDE("kept")}, RecentTrace(DOCX_SPEC));
    EXPECT_FALSE(GetValue(TraceKey(), WIDE("HostTag")));
}

TEST_F(AppendTraceTest, FailedWriteDropsOnlyThatValue) {
    // The fault gives a value name but no key. Only "HostTag" is refused, and the append must go
    // on to the values after it.
    posix_registry::AddFault(
        {posix_registry::Call::SetValue, std::nullopt, WString(WIDE("HostTag")), std::nullopt, ERROR_ACCESS_DENIED});
    AppendTrace(DOCX_SPEC, WIDE("line"));
    EXPECT_FALSE(GetValue(TraceKey(), WIDE("HostTag")));
    EXPECT_TRUE(GetValue(TraceKey(), WIDE("ProgId")));
    EXPECT_EQ(std::vector<WString>{WIDE("line")}, RecentTrace(DOCX_SPEC));
}

// The history read fails in one way or another while the history is there:
// it must never be taken for an empty one and overwritten with one line.
struct HistoryReadFault {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    uint64_t nth;  // which query of "RecentTrace" fails: 1 the size, 2 the read
    LSTATUS error;
    bool lineKept;  // true: the read is tried again and the line joins the history
};

// ERROR_MORE_DATA strikes one read only, so a second attempt succeeds and the line is added. A
// denied query gives no knowledge of what is stored, so the new line is dropped to spare the old
// ones.
const HistoryReadFault kHistoryReadFaults[] = {
    // The value grew between the size query and the read (another writer).
    {"GrewBeforeTheRead", 2, ERROR_MORE_DATA, true},
    {"SizeQueryDenied", 1, ERROR_ACCESS_DENIED, false},
    {"ReadDenied", 2, ERROR_ACCESS_DENIED, false},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type;
// without it a failure would show the case as raw bytes.
void PrintTo(const HistoryReadFault& fault, std::ostream* out) { *out << fault.name; }

// The parameter comes from WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class HistoryReadFaultTest : public AppendTraceTest, public ::testing::WithParamInterface<HistoryReadFault> {};

TEST_P(HistoryReadFaultTest, AnUnreadableHistoryIsNeverReplaced) {
    const HistoryReadFault& fault = GetParam();
    const std::vector<WString> old = {WIDE("first"), WIDE("second"), WIDE("third")};
    PutValue(TraceKey(), WIDE("RecentTrace"), REG_MULTI_SZ, MultiStringBytes(old));
    posix_registry::AddFault(
        {posix_registry::Call::QueryValue, TraceKey(), WString(WIDE("RecentTrace")), fault.nth, fault.error});
    AppendTrace(DOCX_SPEC, WIDE("new"));
    // RecentTrace below reads the same value, so the fault must be gone before the check.
    posix_registry::ClearFaults();
    std::vector<WString> expected = old;
    if (fault.lineKept) expected.push_back(WIDE("new"));
    EXPECT_EQ(expected, RecentTrace(DOCX_SPEC));
}

INSTANTIATE_TEST_SUITE_P(Faults, HistoryReadFaultTest, ::testing::ValuesIn(kHistoryReadFaults),
                         [](const auto& param) { return std::string(param.param.name); });
#endif

}  // namespace

}  // namespace kestrane
