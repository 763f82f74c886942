// The registry editor's text format: exact round trips, the forms regedit
// writes, wrapped hex, damaged text.

#include <gtest/gtest.h>

#include "platform/regedit_format.h"
#include "tests/registry_file/value_cases.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {

const WString kKeyPath = WIDE("HKEY_CURRENT_USER\\Software\\Kestrane\\Values");

// Takes the list by value and moves it into the section, so a caller can pass a braced list built
// on the spot.
std::vector<regedit::Section> OneSection(std::vector<regedit::Value> values) {
    return {regedit::Section{kKeyPath, std::move(values)}};
}

// Picks one value from the shared table by its label. An unknown label can't end the test from
// here, because the ASSERT macros need a function that returns void; the failure is recorded and
// an empty value goes back instead.
regedit::Value CaseValue(const char* label) {
    for (auto& c : EveryKindOfValue())
        if (std::string(c.label) == label) return c.value;
    ADD_FAILURE() << "no value case " << label;
    return {};
}

TEST(RegeditFormatTest, EveryValueComesBackExactly) {
    std::vector<regedit::Section> sections = OneSection({});
    for (const auto& c : EveryKindOfValue()) sections[0].values.push_back(c.value);
    // A key without values must come back as a section of its own. If either direction skipped it,
    // the count below would be 1.
    sections.push_back({WIDE("HKEY_CURRENT_USER\\Software\\Kestrane\\Key without values"), {}});

    auto parsed = regedit::ParseRegText(regedit::FormatRegText(sections));

    ASSERT_EQ(2u, parsed.size());
    EXPECT_EQ(sections[0].keyPath, parsed[0].keyPath);
    EXPECT_EQ(sections[1], parsed[1]);
    auto cases = EveryKindOfValue();
    // Asserted, not just expected, because the loop indexes both lists with the same i. Pairing by
    // position also means that the order of the values has to survive the trip.
    ASSERT_EQ(cases.size(), parsed[0].values.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(cases[i].value.name, parsed[0].values[i].name);
        EXPECT_EQ(cases[i].value.type, parsed[0].values[i].type);
        EXPECT_EQ(cases[i].value.bytes, parsed[0].values[i].bytes);
    }
}

TEST(RegeditFormatTest, WritesTheFormsRegeditWrites) {
    struct Case {
        const char* value;
        const WChar* line;
    };
    // The short forms are used just where they lose nothing: dword needs exactly four bytes, and
    // quoted text needs a terminator and no line break. Other data goes out as hex with its type
    // number. The expandable case shows the wrap: 16 characters up to the colon, 21 bytes at 3
    // characters each and the backslash make exactly 80, so the next byte starts a new line.
    const Case cases[] = {
        {"plain text", WIDE("\"Text\"=\"hello world\"")},
        {"backslashes and quotes", WIDE("\"Path\"=\"C:\\\\Program Files\\\\\\\"Kestrane\\\"\\\\\"")},
        {"empty text", WIDE("\"Empty\"=\"\"")},
        {"default value", WIDE("@=\"default\"")},
        {"value named @", WIDE("\"@\"=\"at\"")},
        {"dword", WIDE("\"Dword\"=dword:8000002a")},
        {"dword of 3 bytes", WIDE("\"DwordShort\"=hex(4):01,02,03")},
        {"text without terminator", WIDE("\"Unterminated\"=hex(1):61,00,62,00,63,00")},
        {"text with a line break", WIDE("\"Lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00")},
        {"multi string", WIDE("\"Multi\"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00")},
        {"expandable text",
         WIDE("\"Expand\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,5c,00,4b,\\\r\n  00,")},
        {"qword", WIDE("\"Qword\"=hex(b):01,02,03,04,05,06,07,ff")},
        {"empty binary", WIDE("\"BinaryEmpty\"=hex:")},
        {"unusual type", WIDE("\"Unusual\"=hex(ffff0001):09")},
        {"name with a line break", WIDE("\"x\\ny\"=dword:00000001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WString text = regedit::FormatRegText(OneSection({CaseValue(c.value)}));
        WString expected =
            WString(WIDE("Windows Registry Editor Version 5.00\r\n\r\n[")) + kKeyPath + WIDE("]\r\n") + c.line;
        // Compares the beginning alone, which lets the expandable case stop early in its second
        // line. Output that is too short still fails, since substr then gives a shorter string.
        EXPECT_EQ(expected, text.substr(0, expected.size()));
    }
}

TEST(RegeditFormatTest, LongHexLinesWrapWithinEightyColumns) {
    WString text = regedit::FormatRegText(OneSection({CaseValue("long binary")}));
    size_t lines = 0, continued = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find(WIDE("\r\n"), start);
        // The last line needs its line break too: without one, find gives npos and the test stops
        // here.
        ASSERT_NE(WString::npos, end);
        WString line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << ToUtf8(line);
        // A continuation starts with two spaces. With 25 bytes and the backslash it is 2 + 75 + 1
        // = 78 columns wide; a 26th byte would make 81.
        if (line.rfind(WIDE("  "), 0) == 0) ++continued;
        ++lines;
        start = end + 2;
    }
    // 300 bytes take 900 characters of hex, so at least 11 wrapped lines.
    EXPECT_GE(continued, 11u);
    // The header and the key line are never continuations, so the total has to be larger.
    EXPECT_GT(lines, continued);
}

TEST(RegeditFormatTest, WrappedAndUnwrappedHexReadAlike) {
    const WString single = WIDE(
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n"
        "\"B\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d\n"
        "\"M\"=hex(7):61,00,00,00,00,00\n");
    // The same data as above, broken up in different ways: after a comma or straight after the
    // colon, with CRLF or a bare LF, indented by spaces or by a tab.
    const WString wrapped = WIDE(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
        "\"B\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,\\\r\n  0c,0d,0e,0f,10,11,12,13,14,\\\r\n"
        "\t15,16,17,18,19,1a,1b,1c,1d\r\n"
        "\"M\"=hex(7):\\\n  61,00,00,00,00,00\r\n");
    auto fromSingle = regedit::ParseRegText(single);
    ASSERT_EQ(1u, fromSingle.size());
    ASSERT_EQ(2u, fromSingle[0].values.size());
    // 00 to 1d is 30 bytes. Checking the unwrapped form first keeps the comparison below from
    // passing on two equally wrong results.
    EXPECT_EQ(30u, fromSingle[0].values[0].bytes.size());
    EXPECT_EQ(fromSingle, regedit::ParseRegText(wrapped));
}

TEST(RegeditFormatTest, UnreadableLinesArePassedOver) {
    const WChar* damaged[] = {
        WIDE("\"a\"=hex:zz"),
        WIDE("\"a\"=hex:01,,02"),
        WIDE("\"a\"=hex:100"),
        WIDE("\"b\"=\"unterminated"),
        WIDE("\"b\"=\"text\" trailing"),
        WIDE("\"c\"=dword:123456789"),
        WIDE("\"c\"=dword:"),
        WIDE("\"c\"=dword:12g4"),
        WIDE("\"d\""),
        WIDE("\"d"),
        WIDE("=x"),
        WIDE("@"),
        WIDE("@=word:1"),
        WIDE("\"e\"=hex(7:00"),
        WIDE("\"e\"=hex(zz):00"),
        WIDE("\"e\"=hex(123456789):00"),
        WIDE("\"f\"=-"),
        WIDE("\x01\x02\x7F\xFFFD"),
        WIDE("; a comment"),
        WIDE("Windows Registry Editor Version 5.00"),
    };
    for (const WChar* line : damaged) {
        SCOPED_TRACE(ToUtf8(line));
        // The damaged line sits between two good values. An open quote or a broken hex list must
        // not run on into the line after it, and the value above the first key line has no section
        // to go to.
        WString text = WString(WIDE("Windows Registry Editor Version 5.00\r\n\r\n\"orphan\"=\"before any key\"\r\n"
                                    "[HKEY_CURRENT_USER\\Good]\r\n\"first\"=\"kept\"\r\n")) +
                       line + WIDE("\r\n\"last\"=dword:00000002\r\n");
        auto sections = regedit::ParseRegText(text);
        ASSERT_EQ(1u, sections.size());
        ASSERT_EQ(2u, sections[0].values.size());
        EXPECT_EQ(WString(WIDE("first")), sections[0].values[0].name);
        EXPECT_EQ(WString(WIDE("last")), sections[0].values[1].name);
    }
}

TEST(RegeditFormatTest, ValuesBelowAnUnreadableOrDeletingKeyLineAreDropped) {
    // Had a bad key line merely been skipped, the values below it would land in the key before it,
    // here A. The last value ends in an open continuation with nothing after it.
    const WString text = WIDE(
        "[HKEY_CURRENT_USER\\A]\n\"a\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\Unclosed\n\"lost\"=\"1\"\n"
        "[-HKEY_CURRENT_USER\\Deleted]\n\"lost\"=\"2\"\n"
        "[]\n\"lost\"=\"3\"\n"
        "[HKEY_CURRENT_USER\\B]\n\"b\"=\"2\"\n\"b\"=\"replaced\"\n"
        "\"i\"=hex(7):00,\\");
    auto sections = regedit::ParseRegText(text);
    ASSERT_EQ(2u, sections.size());
    EXPECT_EQ(WString(WIDE("HKEY_CURRENT_USER\\A")), sections[0].keyPath);
    ASSERT_EQ(1u, sections[0].values.size());
    // One value in B means two things: the second "b" replaced the first instead of joining it,
    // and the unfinished "i" was dropped.
    ASSERT_EQ(1u, sections[1].values.size());
    EXPECT_EQ(TextBytes(WIDE("replaced")), sections[1].values[0].bytes);
}

TEST(RegeditFormatTest, JunkBytesDecodeAndParseToNothing) {
    std::string junk;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) junk.push_back(static_cast<char>(b));
    // The views point into junk, which must stay unchanged while they are in use. Starting one
    // byte later gives an odd length and shifts the pairing of bytes; the last two inputs are a
    // UTF-16 mark followed by half a unit, and a UTF-8 mark cut short.
    for (std::string_view bytes : {std::string_view(junk), std::string_view(junk).substr(1),
                                   std::string_view("\xFF\xFE["), std::string_view("\xEF\xBB")}) {
        EXPECT_TRUE(regedit::ParseRegText(regedit::DecodeRegFile(bytes)).empty());
    }
}

TEST(RegeditFormatTest, DecodesWhatRegeditAndTextEditorsSave) {
    const WString text = WIDE("[HKEY_CURRENT_USER\\Gr\u00FC\u00DFe]\r\n@=\"\U0001F600\"\r\n");
    const std::string utf16 = regedit::EncodeUtf16LeWithBom(text);
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(std::string("\xFF\xFE[\0H\0", 6), utf16.substr(0, 6));
    // Two bytes for the mark and two for each unit; the emoji counts as two units.
    EXPECT_EQ(2 + 2 * text.size(), utf16.size());
    EXPECT_EQ(text, regedit::DecodeRegFile(utf16));
    EXPECT_EQ(text, regedit::DecodeRegFile(utf16 + "\x41"));  // a stray odd byte is dropped
    EXPECT_EQ(text, regedit::DecodeRegFile(ToUtf8(text)));
    EXPECT_EQ(text, regedit::DecodeRegFile("\xEF\xBB\xBF" + ToUtf8(text)));
}

}  // namespace

}  // namespace kestrane
