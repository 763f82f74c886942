/*
 * Builds a table of labelled registry values that mixes well-formed data with shapes a strict
 * parser may stumble over. Regular text goes through TextBytes and MultiStringBytes, while
 * odd-length text and numbers of unusual width are spelled out byte by byte, so the stated size is
 * exactly what a round trip has to keep. Value names are varied as well: empty, "@", quotes,
 * backslashes, a line break and an equals sign.
 */
#include "tests/registry_file/value_cases.h"

#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {
// Multiplies the index by 7 and keeps the low byte: index 36 gives 252, index 37 gives 259, stored
// as 3. As 7 is odd, the pattern repeats only after 256 bytes, so 300 bytes hold every byte value.
std::vector<uint8_t> CountingBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}
}  // namespace

std::vector<ValueCase> EveryKindOfValue() {
    // The explicit length of 3 keeps the NUL and the "b"; built from the pointer alone, the string
    // would end after "a".
    const WString embeddedNul(WIDE("a\0b"), 3);
    return {
        {"plain text", {WIDE("Text"), REG_SZ, TextBytes(WIDE("hello world"))}},
        {"backslashes and quotes", {WIDE("Path"), REG_SZ, TextBytes(WIDE("C:\\Program Files\\\"Kestrane\"\\"))}},
        {"empty text", {WIDE("Empty"), REG_SZ, TextBytes(WIDE(""))}},
        {"text of no bytes", {WIDE("NoBytes"), REG_SZ, {}}},
        {"text without terminator", {WIDE("Unterminated"), REG_SZ, TextBytes(WIDE("abc"), false)}},
        {"text of an odd byte count", {WIDE("Odd"), REG_SZ, {'a', 0, 'b'}}},
        {"text with an embedded NUL", {WIDE("Embedded"), REG_SZ, TextBytes(embeddedNul)}},
        {"text with a line break", {WIDE("Lines"), REG_SZ, TextBytes(WIDE("one\r\ntwo"))}},
        {"text beyond ASCII", {WIDE("Wide"), REG_SZ, TextBytes(WIDE("Gr\u00FC\u00DFe \u6F22 \U0001F600"))}},
        {"expandable text", {WIDE("Expand"), REG_EXPAND_SZ, TextBytes(WIDE("%APPDATA%\\Kestrane"))}},
        {"multi string", {WIDE("Multi"), REG_MULTI_SZ, MultiStringBytes({WIDE("ab"), WIDE("c")})}},
        {"multi string of an odd byte count", {WIDE("MultiOdd"), REG_MULTI_SZ, {'a', 0, 0, 0, 'b'}}},
        {"dword", {WIDE("Dword"), REG_DWORD, {0x2A, 0, 0, 0x80}}},
        {"dword of 8 bytes", {WIDE("DwordLong"), REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}}},
        {"dword of 3 bytes", {WIDE("DwordShort"), REG_DWORD, {1, 2, 3}}},
        {"qword", {WIDE("Qword"), REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}}},
        {"empty binary", {WIDE("BinaryEmpty"), REG_BINARY, {}}},
        {"long binary", {WIDE("BinaryLong"), REG_BINARY, CountingBytes(300)}},
        {"binary of an odd byte count", {WIDE("BinaryOdd"), REG_BINARY, {0xDE, 0xAD, 0xBE}}},
        {"no type", {WIDE("None"), REG_NONE, {1, 2}}},
        {"unusual type", {WIDE("Unusual"), 0xFFFF0001u, {9}}},
        {"default value", {WIDE(""), REG_SZ, TextBytes(WIDE("default"))}},
        {"value named @", {WIDE("@"), REG_SZ, TextBytes(WIDE("at"))}},
        {"name with quotes and backslashes", {WIDE("a\"b\\c\\"), REG_SZ, TextBytes(WIDE("q"))}},
        {"name with a line break", {WIDE("x\ny"), REG_DWORD, {1, 0, 0, 0}}},
        {"name with = and spaces", {WIDE(" a = b "), REG_SZ, TextBytes(WIDE(" padded "))}},
    };
}

}  // namespace kestrane
