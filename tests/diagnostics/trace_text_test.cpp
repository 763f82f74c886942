// The small texts of a trace step: result codes, GUIDs, the module's path.

#include <gtest/gtest.h>

#include "diagnostics/trace_store.h"
#include "diagnostics/trace_text.h"
#include "hosts/host_table.h"
#include "platform/module.h"

#ifndef _WIN32
#include "platform/posix/module_testing.h"
#endif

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

TEST(GuidTextTest, BracedUpperCaseRegistryForm) {
    EXPECT_EQ("{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}", ToUtf8(GuidToString(CLSID_DOCX)));
    EXPECT_EQ("{0D0D2A2E-04F6-4D8B-A6D9-4EEA03B8D091}", ToUtf8(GuidToString(CLSID_XLSX)));
    EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", ToUtf8(GuidToString(IID_IUnknown)));
    GUID high = {0xABCDEF01, 0xABCD, 0xEF01, {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89}};
    EXPECT_EQ("{ABCDEF01-ABCD-EF01-ABCD-EF0123456789}", ToUtf8(GuidToString(high)));
}

TEST(UtcTextTest, TwentyFourCharactersEndingInZ) {
    WString text = UtcNowString();
    ASSERT_EQ(24u, text.size());
    EXPECT_EQ(WIDE('T'), text[10]);
    EXPECT_EQ(WIDE('.'), text[19]);
    EXPECT_EQ(WIDE('Z'), text[23]);
    EXPECT_GE(std::stoi(ToUtf8(text.substr(0, 4))), 2024);
}

#ifndef _WIN32
class ModulePathTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_module; }
    void TearDown() override { g_module = saved_; }
    HMODULE saved_ = nullptr;
};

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
        const WString longPath = WIDE("/") + WString(length - 1, WIDE('a'));
        g_module = posix_module::FakeModule(longPath);
        EXPECT_EQ(longPath, GetModulePath());
        EXPECT_EQ(WString(), GetModuleDirectory()) << "the only separator is the first character";
    }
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
