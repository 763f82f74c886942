// The shared text helpers on any input: UTF-8 read from any bytes and
// written back for strict readers is valid UTF-8, and well-formed UTF-8
// comes back byte for byte; any UTF-16, lone surrogates too, survives the
// trip through UTF-8 that the registry file makes, and UTF-16LE bytes; ASCII
// case comparison is an order that ignores exactly the case of A to Z.

#include <string>

#include "platform/text.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

namespace {

// RFC 3629, written apart from the code under test.
bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80                    ? 1
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                             : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        const auto second = static_cast<unsigned char>(length > 1 ? bytes[i + 1] : 0);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

WString Lowered(WStringView text) {
    WString lowered;
    for (WChar c : text) lowered.push_back(c >= WIDE('A') && c <= WIDE('Z') ? static_cast<WChar>(c + 32) : c);
    return lowered;
}

bool IsSurrogate(WChar c) { return c >= 0xD800 && c < 0xE000; }

// The text with each surrogate that has no partner as U+FFFD.
WString LoneSurrogatesReplaced(const WString& text) {
    WString out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool pairs = out[i] < 0xDC00 && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] < 0xE000;
        if (IsSurrogate(out[i]) && pairs) ++i;
        else if (IsSurrogate(out[i])) out[i] = 0xFFFD;
    }
    return out;
}

int Sign(int value) { return (value > 0) - (value < 0); }

void FromBytes(FuzzInput& input) {
    const std::vector<uint8_t> raw = input.Rest();
    const std::string bytes(raw.begin(), raw.end());
    const WString text = FromUtf8(bytes);
    Require(text.size() <= bytes.size(), "reading UTF-8 gave more units than there were bytes");
    const std::string strict = ToUtf8(text, LoneSurrogate::Replace);
    Require(IsValidUtf8(strict), "UTF-8 written for strict readers is not valid UTF-8");
    Require(FromUtf8(strict) == LoneSurrogatesReplaced(text),
            "UTF-8 for strict readers does not read back as the text with U+FFFD for lone surrogates");
    if (IsValidUtf8(bytes)) {
        Require(ToUtf8(text) == bytes, "well-formed UTF-8 does not come back byte for byte");
        Require(strict == bytes, "well-formed UTF-8 is changed for strict readers");
    }
}

void FromUnits(FuzzInput& input) {
    const WString text = input.Units(input.Byte() * 2u);
    Require(FromUtf8(ToUtf8(text)) == text, "UTF-16 does not survive the trip through UTF-8");
    const std::string strict = ToUtf8(text, LoneSurrogate::Replace);
    Require(IsValidUtf8(strict) && FromUtf8(strict) == LoneSurrogatesReplaced(text),
            "UTF-8 for strict readers is not valid or not the text with U+FFFD for lone surrogates");
    std::vector<uint8_t> bytes;
    AppendUtf16Le(text, bytes);
    Require(bytes.size() == text.size() * 2 && FromUtf16Le(bytes) == text, "UTF-16LE bytes do not read back");
}

void Compare(FuzzInput& input) {
    const WString a = input.Units(input.Byte() % 16);
    const WString b = input.Byte() & 1 ? Lowered(a) : input.Units(input.Byte() % 16);
    const int ab = CompareIgnoringAsciiCase(a, b);
    const int ba = CompareIgnoringAsciiCase(b, a);
    Require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the comparison is not antisymmetric");
    Require((ab == 0) == EqualsIgnoringAsciiCase(a, b), "equality and comparison disagree");
    Require(Sign(ab) == Sign(Lowered(a).compare(Lowered(b))),
            "the order is not the order of the texts with A to Z lowered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    switch (input.Byte() % 3) {
    case 0: FromBytes(input); break;
    case 1: FromUnits(input); break;
    default: Compare(input); break;
    }
    return 0;
}

}  // namespace kestrane
