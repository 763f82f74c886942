// UTF-8 both ways, with what the registry can hold and UTF-8 cannot; UTF-16LE
// bytes; ASCII case; path joining with the platform's separator.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/regedit_format.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

namespace {

// Builds text from numeric units, so that a lone surrogate or a zero can stand in it: the zero is
// pushed like the rest, where a plain literal would end the text there.
WString Units(std::initializer_list<char16_t> units) {
    WString text;
    for (char16_t unit : units) text.push_back(static_cast<WChar>(unit));
    return text;
}

// Code units as hex, so that a failure shows which unit differs.
std::string Hex(WStringView text) {
    std::string out;
    char unit[8];
    for (WChar c : text) {
        std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(static_cast<char16_t>(c)));
        out += unit;
    }
    return out;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char byte[4];
    for (char c : bytes) {
        // The cast through unsigned char matters where char is signed: 0xE9 would otherwise widen
        // to FFFFFFE9 and be cut short. Two digits, the space and the terminator fill the 4 bytes
        // exactly.
        std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += byte;
    }
    return out;
}

// GoogleTest makes the returned name part of the test's name, so within one table the names must
// be unique, not empty, and made of letters, digits or underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// --- UTF-16 to UTF-8 and back

struct EncodeCase {
    const char* name;
    WString text;
    std::string kept;      // ToUtf8 as the registry file needs it
    std::string replaced;  // ToUtf8 for readers that need valid UTF-8
};

// GoogleTest finds this by argument type and prints the name for a failing case; without it the
// report would show the struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class Utf8EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// The reading back uses the default form, which keeps lone surrogates, since a replaced one cannot
// be recovered: 0xD800 becomes EF BF BD and would return as 0xFFFD.
TEST_P(Utf8EncodeTest, KeepsOrReplacesLoneSurrogatesAndReadsBackWhatItKept) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(Hex(c.kept), Hex(ToUtf8(c.text)));
    EXPECT_EQ(Hex(c.replaced), Hex(ToUtf8(c.text, LoneSurrogate::Replace)));
    EXPECT_EQ(Hex(c.text), Hex(FromUtf8(ToUtf8(c.text)))) << "what the registry held must come back";
}

// A high surrogate pairs with a low one right after it. In 0xD800, 0xD83D, 0xDE00 the first is
// followed by another high, so it stands alone (ED A0 80), and the other two join: 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600, in bytes F0 9F 98 80. The text with a zero needs its length 3 spelled
// out, or the expected string would end after the a.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8EncodeTest,
    ::testing::Values(EncodeCase{"Ascii", Units({u'a', u'Z', u'~'}), "aZ~", "aZ~"},
                      EncodeCase{"TwoBytes", Units({0x00E9, 0x07FF}), "\xC3\xA9\xDF\xBF", "\xC3\xA9\xDF\xBF"},
                      EncodeCase{"ThreeBytes", Units({0x0800, 0x20AC, 0xFFFF}), "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF",
                                 "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
                      EncodeCase{"SurrogatePair", Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      EncodeCase{"HighestCodePoint", Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                      EncodeCase{"LoneHighBetweenLetters", Units({u'f', 0xD800, u'z'}), "f\xED\xA0\x80z",
                                 "f\xEF\xBF\xBDz"},
                      EncodeCase{"LoneHighAtTheEnd", Units({u'f', 0xDBFF}), "f\xED\xAF\xBF", "f\xEF\xBF\xBD"},
                      EncodeCase{"LoneLow", Units({0xDC00, u'z'}), "\xED\xB0\x80z", "\xEF\xBF\xBDz"},
                      EncodeCase{"PairInTheWrongOrder", Units({0xDE00, 0xD83D}), "\xED\xB8\x80\xED\xA0\xBD",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      EncodeCase{"TwoHighsThenALow", Units({0xD800, 0xD83D, 0xDE00}), "\xED\xA0\x80\xF0\x9F\x98\x80",
                                 "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                      EncodeCase{"Zero", Units({u'a', 0, u'b'}), std::string("a\0b", 3), std::string("a\0b", 3)}),
    CaseName<EncodeCase>);

// --- UTF-8 to UTF-16, whatever the bytes

struct DecodeCase {
    const char* name;
    std::string bytes;
    WString text;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// A piece is the longest run of bytes that could still begin a character, and the byte that breaks
// it starts the next read. So E2 82 followed by A gives one replacement for the two bytes, and the
// A survives.
TEST_P(Utf8DecodeTest, EachIllFormedPieceIsOneReplacementAndTheRestIsReadAfresh) {
    EXPECT_EQ(Hex(GetParam().text), Hex(FromUtf8(GetParam().bytes)));
}

constexpr char16_t kFffd = 0xFFFD;

// The second byte decides the overlong and too large cases. After E0 it must be A0 or more, and
// after F4 at most 8F, so in E0 80 AF the lead stands alone and the other two bytes are strays:
// three replacements. ED A0 80 is accepted, unlike in strict UTF-8, to undo what ToUtf8 keeps; two
// such halves in a row come out as an ordinary pair.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8DecodeTest,
    ::testing::Values(DecodeCase{"WellFormed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                                 Units({u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00})},
                      DecodeCase{"LeadFollowedByALetter",
                                 "\xC3"
                                 "A",
                                 Units({kFffd, u'A'})},
                      DecodeCase{"ThreeByteLeadFollowedByAQuote", "\xE9\"\r\n", Units({kFffd, u'"', u'\r', u'\n'})},
                      DecodeCase{"CutThreeByteFollowedByALetter",
                                 "\xE2\x82"
                                 "A",
                                 Units({kFffd, u'A'})},
                      DecodeCase{"CutAtTheEnd", "a\xF0\x9F\x98", Units({u'a', kFffd})},
                      DecodeCase{"StrayContinuation",
                                 "\x80"
                                 "a\xBF",
                                 Units({kFffd, u'a', kFffd})},
                      DecodeCase{"OverlongTwoBytes", "\xC0\xAF", Units({kFffd, kFffd})},
                      DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", Units({kFffd, kFffd, kFffd})},
                      DecodeCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", Units({kFffd, kFffd, kFffd, kFffd})},
                      DecodeCase{"BeyondTheLastCodePoint", "\xF4\x90\x80\x80", Units({kFffd, kFffd, kFffd, kFffd})},
                      DecodeCase{"NoLeadAtAll",
                                 "\xF5\xFF"
                                 "a",
                                 Units({kFffd, kFffd, u'a'})},
                      DecodeCase{"KeptSurrogate",
                                 "\xED\xA0\x80"
                                 "a",
                                 Units({0xD800, u'a'})},
                      DecodeCase{"KeptPairOfSurrogates", "\xED\xA0\xBD\xED\xB8\x80", Units({0xD83D, 0xDE00})},
                      DecodeCase{"Empty", "", WString()}),
    CaseName<DecodeCase>);

// A .reg file saved in a legacy code page used to lose the quote after an
// accented letter, and with it the line's end.
TEST(RegFileTextTest, ALatinOneLetterDoesNotSwallowTheQuoteAfterIt) {
    // In UTF-8 the byte 0xE9 leads a three-byte character, but the quote 0x22 is no continuation
    // byte, so it must survive as the end of the string.
    const std::string file =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\K]\r\n"
        "\"Name\"=\"caf\xE9\"\r\n\"Next\"=\"ok\"\r\n";
    const auto sections = regedit::ParseRegText(regedit::DecodeRegFile(file));
    ASSERT_EQ(1u, sections.size());
    ASSERT_EQ(2u, sections[0].values.size()) << "the line after the accented value was lost";
    // The stored bytes are UTF-16LE; comparing the first four units leaves aside whatever follows
    // the text, such as a terminator.
    EXPECT_EQ(Hex(Units({u'c', u'a', u'f', kFffd})), Hex(FromUtf16Le(sections[0].values[0].bytes).substr(0, 4)));
    EXPECT_EQ(WString(WIDE("Next")), sections[0].values[1].name);
}

// --- UTF-16LE bytes

TEST(Utf16LeTest, UnitsGoLowByteFirstAndComeBackUnchanged) {
    const WString text = Units({u'A', 0x00E9, 0xD800, 0xFFFF, 0});
    // The byte already there shows that the call appends; reading back starts one past it.
    std::vector<uint8_t> bytes = {0x11};
    AppendUtf16Le(text, bytes);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x41, 0x00, 0xE9, 0x00, 0x00, 0xD8, 0xFF, 0xFF, 0x00, 0x00}), bytes);
    EXPECT_EQ(Hex(text), Hex(FromUtf16Le(bytes.data() + 1, bytes.size() - 1)));

    std::string file = "\xFF\xFE";
    AppendUtf16Le(text, file);
    // The literal is split after the FE escape because A is a hex digit and would join it. The
    // length is 2 bytes of mark plus 5 units of 2, and must be given since the text holds zeros.
    EXPECT_EQ(std::string("\xFF\xFE"
                          "A\0\xE9\0\0\xD8\xFF\xFF\0\0",
                          12),
              file);
    EXPECT_EQ(Hex(text), Hex(FromUtf16Le(std::string_view(file).substr(2))));
}

TEST(Utf16LeTest, AnOddLastByteIsLeftOut) {
    // Three bytes hold one whole unit and half of the next, so B is dropped; a single byte holds
    // no unit and gives empty text.
    EXPECT_EQ(Hex(Units({u'A'})), Hex(FromUtf16Le(std::string_view("A\0B", 3))));
    EXPECT_EQ(WString(), FromUtf16Le(std::string_view("A", 1)));
}

// --- ASCII case

struct CompareCase {
    const char* name;
    WString a;
    WString b;
    int sign;
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class AsciiCaseTest : public ::testing::TestWithParam<CompareCase> {};

// Brings a result of any size to -1, 0 or 1, since only a comparison's sign counts: -7 gives 0 -
// 1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST_P(AsciiCaseTest, ComparesAsIfBothWereLowerCase) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.sign, Sign(CompareIgnoringAsciiCase(c.a, c.b)));
    EXPECT_EQ(-c.sign, Sign(CompareIgnoringAsciiCase(c.b, c.a)));
    EXPECT_EQ(c.sign == 0, EqualsIgnoringAsciiCase(c.a, c.b));
    EXPECT_EQ(c.sign == 0, EqualsIgnoringAsciiCase(ToUtf8(c.a), ToUtf8(c.b)));
#ifndef _WIN32
    // Our _wcsicmp is the same comparison (Windows' own may fold more letters).
    EXPECT_EQ(c.sign, Sign(_wcsicmp(c.a.c_str(), c.b.c_str())));
#endif
}

// @ and [ lie one below A and one above Z, and adding 0x20 gives ` and {, so a folding range one
// too wide at both ends would call them equal. 0xFF21 taken as signed would be negative and sort
// before z.
INSTANTIATE_TEST_SUITE_P(
    Names, AsciiCaseTest,
    ::testing::Values(CompareCase{"SameLetters", WIDE("RecentTrace"), WIDE("recenttrace"), 0},
                      CompareCase{"EveryLetter", WIDE("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), WIDE("abcdefghijklmnopqrstuvwxyz"),
                                  0},
                      CompareCase{"LetterOrder", WIDE("Apple"), WIDE("banana"), -1},
                      // '_' lies between the capitals and the small letters: folded, it sorts before them.
                      CompareCase{"UnderscoreBeforeLetters", WIDE("A_"), WIDE("Ab"), -1},
                      CompareCase{"NeighboursOfTheCapitalsStay", WIDE("@["), WIDE("`{"), -1},
                      CompareCase{"ShorterFirst", WIDE("Kestrane"), WIDE("KESTRANE.Support"), -1},
                      CompareCase{"AccentedLettersAreNotFolded", Units({0x00C9}), Units({0x00E9}), -1},
                      CompareCase{"HighUnitsCompareUnsigned", Units({0xFF21}), WIDE("z"), 1},
                      CompareCase{"BothEmpty", WString(), WString(), 0}),
    CaseName<CompareCase>);

TEST(AsciiCaseTest, PrefixAndSingleUnits) {
    EXPECT_TRUE(StartsWithIgnoringAsciiCase(WIDE("DWORD:00000001"), "dword:"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase(WIDE("hex(7):00"), "HEX"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase(WIDE("dwor"), "dword:"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase(WIDE("qword:"), "dword:"));
    EXPECT_EQ('a', FoldAscii('A'));
    EXPECT_EQ('[', FoldAscii('['));
    EXPECT_EQ(WIDE('z'), FoldAscii(WIDE('Z')));
    // 0x00C9 and 0x00E9 differ by 0x20 just as Z and z do, yet letters beyond ASCII stay as they
    // are.
    EXPECT_EQ(static_cast<WChar>(0x00C9), FoldAscii(static_cast<WChar>(0x00C9)));
}

// --- paths

TEST(JoinPathTest, UsesThisPlatformsSeparatorExactlyOnce) {
#ifdef _WIN32
    EXPECT_EQ(WString(L"C:\\Users\\u\\Kestrane\\KestraneDOCXCOM.dll"),
              JoinPath(L"C:\\Users\\u\\Kestrane", L"KestraneDOCXCOM.dll"));
    // Cutting a path at its last separator can leave just C: as the folder; the join puts the
    // separator back, so the result names the drive's root and not its current folder.
    EXPECT_EQ(WString(L"C:\\Kestrane.Activation.dll"), JoinPath(L"C:", L"Kestrane.Activation.dll"));
    EXPECT_EQ(WString(L"\\a.dll"), JoinPath(L"", L"a.dll"));
#else
    EXPECT_EQ(WString(u"/opt/kestrane/KestraneDOCXCOM.dll"), JoinPath(u"/opt/kestrane", u"KestraneDOCXCOM.dll"));
    EXPECT_EQ(WString(u"/libKestrane.so"), JoinPath(u"", u"libKestrane.so")) << "a folder cut at its only separator";
#endif
}

}  // namespace

}  // namespace kestrane
