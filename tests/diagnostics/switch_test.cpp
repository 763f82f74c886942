// The per-host diagnostics switch: which stored values turn it on.

#include <gtest/gtest.h>

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "platform/unique_hkey.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {

// Stores registry values of many types and byte shapes and checks which of them turn a host's
// diagnostics switch on. A case carries raw bytes, so its size or terminator need not suit its
// type; one test writes the cases in turn as "Enabled" and asks IsRegistryDiagnosticsEnabled about
// each. The other tests cover a missing key or value, the separation of hosts, the default that
// ReadRegBool falls back on, and the exact key paths.
struct SwitchCase {
    const char* label;
    DWORD type;
    std::vector<uint8_t> bytes;
    bool expected;
};

// Lays the number out low byte first, as REG_DWORD stores it: 1 becomes {1, 0, 0, 0}.
std::vector<uint8_t> Dword(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The long texts pin a limit of 64 bytes at two bytes a character. 31 characters and a terminator
// take 64 and are read; 32 and a terminator take 66 and count as off; 32 without a terminator take
// 64 again and are read.
std::vector<SwitchCase> SwitchCases() {
    return {
        {"dword 0", REG_DWORD, Dword(0), false},
        {"dword 1", REG_DWORD, Dword(1), true},
        {"dword ffffffff", REG_DWORD, Dword(0xFFFFFFFF), true},
        {"dword stored with 8 bytes", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"text 1", REG_SZ, TextBytes(WIDE("1")), true},
        {"text 10", REG_SZ, TextBytes(WIDE("10")), true},
        {"text 1x", REG_SZ, TextBytes(WIDE("1x")), true},
        {"text true", REG_SZ, TextBytes(WIDE("true")), true},
        {"text TRUE", REG_SZ, TextBytes(WIDE("TRUE")), true},
        {"text yes", REG_SZ, TextBytes(WIDE("yes")), true},
        {"text Yes", REG_SZ, TextBytes(WIDE("Yes")), true},
        {"text 0", REG_SZ, TextBytes(WIDE("0")), false},
        {"empty text", REG_SZ, TextBytes(WIDE("")), false},
        {"text false", REG_SZ, TextBytes(WIDE("false")), false},
        {"text no", REG_SZ, TextBytes(WIDE("no")), false},
        {"text on", REG_SZ, TextBytes(WIDE("on")), false},
        {"text y", REG_SZ, TextBytes(WIDE("y")), false},
        {"text with leading space", REG_SZ, TextBytes(WIDE(" true")), false},
        {"text with trailing space", REG_SZ, TextBytes(WIDE("true ")), false},
        {"expandable yes, not expanded", REG_EXPAND_SZ, TextBytes(WIDE("yes")), true},
        {"expandable %ON%", REG_EXPAND_SZ, TextBytes(WIDE("%ON%")), false},
        {"31 characters from 1 fit in 64 bytes", REG_SZ, TextBytes(WString(WIDE("1")) + WString(30, WIDE(' '))), true},
        {"32 characters from 1 need 66 bytes", REG_SZ, TextBytes(WString(WIDE("1")) + WString(31, WIDE(' '))), false},
        {"32 characters from 1 unterminated in 64 bytes", REG_SZ,
         TextBytes(WString(WIDE("1")) + WString(31, WIDE(' ')), false), true},
        {"yes unterminated", REG_SZ, TextBytes(WIDE("yes"), false), true},
        {"odd byte count", REG_SZ, {'1', 0, 0}, true},
        {"binary 1", REG_BINARY, {1, 0, 0, 0}, false},
        {"qword 1", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"multi string 1", REG_MULTI_SZ, MultiStringBytes({WIDE("1")}), false},
    };
}

class SwitchValueTest : public RegistryTest {};

TEST_F(SwitchValueTest, StoredEnabledValueDecidesTheSwitch) {
    for (const auto& c : SwitchCases()) {
        SCOPED_TRACE(c.label);
        PutValue(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), c.type, c.bytes);
        EXPECT_EQ(c.expected, IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    }
}

TEST_F(SwitchValueTest, MissingKeyOrValueIsOff) {
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    // Writing another value creates the key, so the second check meets a key that is there without
    // "Enabled" in it.
    PutDword(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Other"), 1);
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
}

TEST_F(SwitchValueTest, SwitchIsPerHost) {
    SetSwitch(DOCX_SPEC, true);
    EXPECT_TRUE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(XLSX_SPEC));
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(PPTX_SPEC));
}

TEST_F(SwitchValueTest, ReadRegBoolGivesDefaultForNullKeyNameOrOtherType) {
    // Binary data is a type the switch has no reading for, so the stored 1 must not count as true.
    PutValue(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Flag"), REG_BINARY, {1});
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(DOCX_SPEC).c_str(), 0, KEY_READ, key.put()));
    // Both defaults are tried, because a function with one fixed answer would pass with either
    // alone.
    for (bool fallback : {false, true}) {
        EXPECT_EQ(fallback, ReadRegBool(nullptr, WIDE("Flag"), fallback));
        EXPECT_EQ(fallback, ReadRegBool(key.get(), nullptr, fallback));
        EXPECT_EQ(fallback, ReadRegBool(key.get(), WIDE("Flag"), fallback));
        EXPECT_EQ(fallback, ReadRegBool(key.get(), WIDE("Missing"), fallback));
    }
    // A text that is not on is false, not the default.
    PutString(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Flag"), WIDE("off"));
    EXPECT_FALSE(ReadRegBool(key.get(), WIDE("Flag"), true));
}

// The paths are spelled out here, while the other tests get them from the same helpers as the code
// under test and would not notice a key that moved.
TEST(TraceKeysTest, PathsNameTheHostTag) {
    EXPECT_EQ(WString(WIDE("Software\\Kestrane\\Support\\OfficeAddins\\DOCX\\RegistryDiagnostics")),
              GetDiagnosticsConfigSubKey(DOCX_SPEC));
    EXPECT_EQ(WString(WIDE("Software\\Kestrane\\Support\\OfficeAddins\\PPTX\\NativeShim")),
              GetNativeTraceSubKey(PPTX_SPEC));
}

}  // namespace

}  // namespace kestrane
