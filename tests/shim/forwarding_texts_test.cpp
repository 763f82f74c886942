// The details of ribbon and dispatch steps.

#include <gtest/gtest.h>

#include "platform/unique_bstr.h"
#include "shim/forwarding_texts.h"

namespace kestrane {

namespace {

TEST(NamesTextTest, JoinsNamesWithNullStandIns) {
    OLECHAR a[] = {'A', 0};
    OLECHAR b[] = {'B', 'x', 0};
    LPOLESTR both[] = {a, b};
    LPOLESTR secondNull[] = {a, nullptr};
    struct Case {
        const char* label;
        LPOLESTR* names;
        UINT count;
        std::string expected;
    };
    const Case cases[] = {
        {"two names", both, 2, "A,Bx"},
        {"null entry", secondNull, 2, "A,(null)"},
        {"null array", nullptr, 2, "(null),(null)"},
        {"no names", both, 0, ""},
        {"first only", both, 1, "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ToUtf8(NamesText(c.names, c.count))) << c.label;
}

TEST(InvokeTextTest, SignedIdentifierAndFourHexDigits) {
    // The identifier prints as a signed number, so 0x80000000 becomes -2147483648; the flags are
    // padded to four digits, 0x00AB.
    const std::vector<std::tuple<DISPID, WORD, std::string>> cases = {
        {3, 1, "Invoke dispid=3 flags=0x0001"},
        {-1, 0x000C, "Invoke dispid=-1 flags=0x000C"},
        {static_cast<DISPID>(0x80000000), 0xFFFF, "Invoke dispid=-2147483648 flags=0xFFFF"},
        {0x7FFFFFFF, 0x00AB, "Invoke dispid=2147483647 flags=0x00AB"},
    };
    for (const auto& [id, flags, expected] : cases) EXPECT_EQ(expected, ToUtf8(InvokeText(id, flags)));
}

TEST(InvokeTextTest, DescriptionIsTakenUpToItsFirstNul) {
    const OLECHAR text[] = {'b', 'o', 'o', 'm', 0, 'x'};
    UniqueBstr description(SysAllocStringLen(text, 6));
    EXCEPINFO info{};
    // Only borrowed: the UniqueBstr frees the text, and the structure must not.
    info.bstrDescription = description.get();
    EXPECT_EQ("Invoke dispid=3 flags=0x0001 :: boom", ToUtf8(InvokeFailureText(3, 1, DISP_E_EXCEPTION, &info)));
    info.bstrDescription = nullptr;
    // Without a description the " :: " separator is dropped as well.
    EXPECT_EQ("Invoke dispid=3 flags=0x0001", ToUtf8(InvokeFailureText(3, 1, DISP_E_EXCEPTION, &info)));
}

TEST(RibbonIdTextTest, LengthPrefixDecides) {
    EXPECT_EQ("(null)", ToUtf8(RibbonIdText(nullptr)));
    const OLECHAR text[] = {'a', 0, 'b'};
    UniqueBstr embedded(SysAllocStringLen(text, 3));
    WString result = RibbonIdText(embedded.get());
    ASSERT_EQ(3u, result.size());
    EXPECT_EQ(WChar{0}, result[1]);
    // Length 0 gives a valid, empty BSTR although the source starts with "a". It must read as
    // empty, not as "(null)".
    UniqueBstr empty(SysAllocStringLen(text, 0));
    EXPECT_TRUE(RibbonIdText(empty.get()).empty());
}

}  // namespace

}  // namespace kestrane
