// The small texts of a trace step: result codes, GUIDs, the module's path.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "diagnostics/trace_text.h"
#include "hosts/host_table.h"
#include "platform/module.h"

#ifndef _WIN32
#include "platform/testing/modules.h"
#endif

namespace kestrane {

namespace {

TEST(HResultTextTest, EightUpperCaseDigitsOfTheUnsignedCode) {
    const std::vector<std::pair<HRESULT, WString>> cases = {
        {0, WIDE("0x00000000")},
        {1, WIDE("0x00000001")},
        {static_cast<HRESULT>(0x80004005), WIDE("0x80004005")},
        {static_cast<HRESULT>(0x8007000E), WIDE("0x8007000E")},
        {static_cast<HRESULT>(0xFFFFFFFF), WIDE("0xFFFFFFFF")},
    };
    for (const auto& [hr, text] : cases) EXPECT_EQ(ToUtf8(text), ToUtf8(HResultToString(hr)));
}

// The trace's formatted texts go through FormatAscii into fixed buffers: a
// text that does not fit is cut and still terminated, on Windows too, where
// the C runtime's own print leaves a full buffer unterminated.
TEST(FormatAsciiTest, CutsToTheBufferAndAlwaysTerminates) {
    struct Case {
        const char* name;
        size_t size;
        unsigned value;
        std::string expected;
    };
    // The full text has ten characters, so 11 is the smallest size that holds it with its
    // terminator. Size 10 keeps nine characters, and size 1 has room for the terminator alone.
    const std::vector<Case> cases = {
        {"roomy", 16, 0x2A, "0x0000002A"},
        {"exactly_fits", 11, 0x2A, "0x0000002A"},
        {"one_short", 10, 0x2A, "0x0000002"},
        {"only_the_terminator", 1, 0x2A, ""},
    };
    for (const auto& c : cases) {
        char buffer[32];
        // The filler makes a stray write visible: buffer[c.size] is the first byte FormatAscii may
        // not touch. Each size in the table must therefore stay below the array's 32.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        FormatAscii(buffer, c.size, "0x%08X", c.value);
        EXPECT_EQ(c.expected, std::string(buffer)) << c.name;
        EXPECT_EQ('#', buffer[c.size]) << c.name << ": wrote past the buffer";
    }
}

TEST(FormatAsciiTest, TheTraceFormatsAsTheStandardPrintDoes) {
    char buffer[128];
    FormatAscii(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", 2026u, 1u, 2u, 3u, 4u, 5u, 6u);
    EXPECT_STREQ("2026-01-02T03:04:05.006Z", buffer);
    FormatAscii(buffer, sizeof buffer, "Invoke dispid=%ld flags=0x%04X", -5L, 3u);
    EXPECT_STREQ("Invoke dispid=-5 flags=0x0003", buffer);
    // 4294967295 is the largest 32-bit unsigned value, so it fits unsigned long on Windows, where
    // that type has 32 bits, as well as on 64-bit Linux.
    FormatAscii(buffer, sizeof buffer, "error %lu", 4294967295UL);
    EXPECT_STREQ("error 4294967295", buffer);
}

TEST(GuidTextTest, BracedUpperCaseRegistryForm) {
    EXPECT_EQ("{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}", ToUtf8(GuidToString(CLSID_DOCX)));
    EXPECT_EQ("{0D0D2A2E-04F6-4D8B-A6D9-4EEA03B8D091}", ToUtf8(GuidToString(CLSID_XLSX)));
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", ToUtf8(GuidToString(IID_IUnknown)));
    // The first two bytes of the last field form the fourth group and the other six the fifth.
    // Letters in every field show the upper case throughout, and the 0x01 byte must keep its
    // leading zero.
    GUID high = {0xABCDEF01, 0xABCD, 0xEF01, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
    EXPECT_EQ("{ABCDEF01-ABCD-EF01-ABCD-EF0123456789}", ToUtf8(GuidToString(high)));
}

TEST(UtcTextTest, TwentyFourCharactersEndingInZ) {
    WString text = UtcNowString();
    // Fatal on failure, because the fixed positions below need the full length. In
    // 2026-01-02T03:04:05.006Z the T is at 10, the dot at 19 and the Z at 23.
    ASSERT_EQ(24u, text.size());
    EXPECT_EQ(WIDE('T'), text[10]);
    EXPECT_EQ(WIDE('.'), text[19]);
    EXPECT_EQ(WIDE('Z'), text[23]);
    EXPECT_GE(std::stoi(ToUtf8(text.substr(0, 4))), 2024);
}

#ifndef _WIN32
// g_module is shared by the whole process, so a handle left behind by one test would change what
// later ones read.
class ModulePathTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_module; }
    void TearDown() override { g_module = saved_; }
    HMODULE saved_ = nullptr;
};

// Either slash counts as a separator, and the last one of either kind decides. A bare file name
// has none and comes back whole as its own directory.
TEST_F(ModulePathTest, DirectoryIsThePathUpToTheLastSeparator) {
    struct Case {
        WString path;
        WString directory;
    };
    const std::vector<Case> cases = {
        {WIDE("C:\\Program Files\\Kestrane\\Kestrane.dll"), WIDE("C:\\Program Files\\Kestrane")},
        {WIDE("/opt/kestrane/libKestrane.so"), WIDE("/opt/kestrane")},
        {WIDE("C:\\mixed/sep\\Kestrane.dll"), WIDE("C:\\mixed/sep")},
        {WIDE("Kestrane.dll"), WIDE("Kestrane.dll")},
    };
    for (const auto& c : cases) {
        g_module = posix_module::FakeModule(c.path);
        EXPECT_EQ(ToUtf8(c.path), ToUtf8(GetModulePath()));
        EXPECT_EQ(ToUtf8(c.directory), ToUtf8(GetModuleDirectory()));
    }
}

TEST_F(ModulePathTest, UnreadableNameGivesEmptyTexts) {
    g_module = posix_module::UnreadableModule();
    EXPECT_TRUE(GetModulePath().empty());
    EXPECT_TRUE(GetModuleDirectory().empty());
}

// A deep installation folder is read whole, up to the longest path Windows
// allows; a cut path would name a folder that does not exist.
TEST_F(ModulePathTest, LongNamesAreReadWholeUpToTheLongPathLimit) {
    for (size_t length : {519u, 520u, 521u, 1040u, 4096u, 32767u}) {
        SCOPED_TRACE(length);
        // The leading slash counts towards the length, so 32767 means one slash and 32766 letters.
        const WString longPath = WIDE("/") + WString(length - 1, WIDE('a'));
        g_module = posix_module::FakeModule(longPath);
        EXPECT_EQ(longPath, GetModulePath());
        EXPECT_EQ(WString(), GetModuleDirectory()) << "the only separator is the first character";
    }
    // One slash and 32768 letters make 32769 characters, two more than the longest path read
    // above.
    g_module = posix_module::FakeModule(WIDE("/") + WString(32768, WIDE('a')));
    EXPECT_TRUE(GetModulePath().empty()) << "beyond the long-path limit no path is given, never a cut one";
}

TEST_F(ModulePathTest, LoadedModuleNamesItsOwnFile) {
    // The handle saved at process attach names this test program's file.
    ASSERT_NE(nullptr, saved_);
    WString path = GetModulePath();
    EXPECT_NE(WString::npos, path.find(WIDE("kestrane_")));
    EXPECT_EQ(WIDE('/'), path.front());
}
#endif

}  // namespace

}  // namespace kestrane
