// The texts that trace steps carry, built from any input: they hold what
// they were given, cut where their contract says, and a history line never
// holds a zero that would split it.

#include <cstring>

#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/unique_bstr.h"
#include "shim/forwarding_texts.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

namespace {

// The first input byte picks one of four checks, and the chosen one draws its lengths, texts, null
// choices and codes from the same input in a fixed order. Each hands those to a text builder and
// compares the result with an expectation put together here. The helpers stand for the two ways a
// text arrives: by length, with zeros kept, or by pointer, ending at the first zero. Changing the
// order of reads changes what a saved input means.
const WString kNull = WIDE("(null)");

// Without a zero, find gives npos and substr returns the whole text.
WString UpToZero(const WString& text) { return text.substr(0, text.find(WChar{0})); }

// The length is passed, so zeros inside the text stay in the BSTR. The caller owns the result.
BSTR NewBstr(const WString& text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

void RibbonId(FuzzInput& input) {
    const WString id = input.Units(input.Byte());
    UniqueBstr bstr(NewBstr(id));
    Require(RibbonIdText(bstr.get()) == id, "the ribbon id text is not every character of the BSTR");
    Require(RibbonIdText(nullptr) == kNull, "a null ribbon id is not (null)");
}

void Names(FuzzInput& input) {
    const uint8_t shape = input.Byte();
    const UINT count = shape % 8;
    std::vector<WString> names;
    std::vector<LPOLESTR> pointers;
    names.reserve(count);
    // The added zero ends a name that holds none. Pointers are taken only after this loop, when
    // the vector no longer grows and moves its strings.
    for (UINT i = 0; i < count; ++i) names.push_back(input.Units(input.Byte() % 16) + WChar{0});
    WString expected;
    for (UINT i = 0; i < count; ++i) {
        // The low three bits of shape are the count, the upper five mark null entries, so entries
        // 0 and 5 share bit 3. Shape 0x0B gives three names with the first one null: "(null),b,c".
        const bool nullEntry = (shape >> (3 + i % 5)) & 1;
        pointers.push_back(nullEntry ? nullptr : reinterpret_cast<LPOLESTR>(names[i].data()));
        if (i > 0) expected += WIDE(",");
        expected += nullEntry ? kNull : UpToZero(names[i]);
    }
    Require(NamesText(pointers.data(), count) == expected, "the names text is not the names joined by commas");
    WString allNull;
    for (UINT i = 0; i < count; ++i) allNull += (i > 0 ? WString(WIDE(",")) : WString()) + kNull;
    Require(NamesText(nullptr, count) == allNull, "a null name array is not (null) in every place");
}

// "Invoke dispid=<id> flags=0x<four hex>" read back to its numbers.
bool ReadsBackAs(const WString& text, DISPID id, WORD flags) {
    const std::string ascii = ToUtf8(text);
    long parsedId = 0;
    unsigned parsedFlags = 0;
    int consumed = 0;
    // sscanf does not count %n in its result, so two means both numbers were read.
    if (std::sscanf(ascii.c_str(), "Invoke dispid=%ld flags=0x%4X%n", &parsedId, &parsedFlags, &consumed) != 2)
        return false;
    const size_t flagsAt = ascii.find("0x");
    // %4X also accepts fewer digits, hence the check for six characters from "0x" on. Comparing
    // consumed with the size rules out trailing text.
    return static_cast<size_t>(consumed) == ascii.size() && ascii.size() - flagsAt == 6 && parsedId == id &&
           parsedFlags == flags;
}

void Invoke(FuzzInput& input) {
    const auto id = static_cast<DISPID>(input.Number());
    const auto flags = static_cast<WORD>(input.Number());
    const WString text = InvokeText(id, flags);
    // The longest text has 14 characters up to the id, 11 for -2147483648, 9 for " flags=0x" and 4
    // digits: 38.
    Require(text.size() <= 38 && ReadsBackAs(text, id, flags), "the Invoke text does not read back as its numbers");

    const uint8_t shape = input.Byte();
    // Bit 0 forces the one code that brings in the description, which a random number would hardly
    // ever hit.
    const HRESULT hr = shape & 1 ? DISP_E_EXCEPTION : static_cast<HRESULT>(input.Number());
    const WString description = input.Units(input.Byte());
    UniqueBstr bstr(shape & 2 ? nullptr : NewBstr(description));
    EXCEPINFO info{};
    info.bstrDescription = bstr.get();
    const WString failure = InvokeFailureText(id, flags, hr, shape & 4 ? nullptr : &info);
    // An empty description is still a non-null BSTR, so the separator is expected with nothing
    // after it.
    const bool described = hr == DISP_E_EXCEPTION && !(shape & 4) && bstr;
    const WString expected = described ? text + WIDE(" :: ") + UpToZero(description) : text;
    Require(failure == expected, "the Invoke failure text is not the Invoke text and the description up to its zero");
}

void Line(FuzzInput& input) {
    const WString stamp = input.Units(input.Byte() % 32);
    WString stage = input.Units(input.Byte() % 32) + WChar{0};
    WString status = input.Units(input.Byte() % 16) + WChar{0};
    const WString detail = input.Units(input.Byte());
    const auto hr = static_cast<HRESULT>(input.Number());
    const uint8_t nulls = input.Byte();
    const WChar* stagePointer = nulls & 1 ? nullptr : stage.c_str();
    const WChar* statusPointer = nulls & 2 ? nullptr : status.c_str();

    const WString line = BuildTraceLine(stamp, stagePointer, statusPointer, detail, hr);
    // Stamp and detail are passed with their lengths and may hold zeros. As the length check below
    // counts all their characters, a zero has to be replaced, not dropped.
    Require(line.find(WChar{0}) == WString::npos, "a history line holds a zero");
    const size_t stageChars = stagePointer ? UpToZero(stage).size() : 0;
    const size_t statusChars = statusPointer ? UpToZero(status).size() : 0;
    const size_t detailChars = detail.empty() ? 0 : 4 + detail.size();
    // A 19-character stamp, status of 2, stage of 4 and no detail give 19+2+2+2+4+0+4+10 = 43. The
    // last ten are the result code.
    Require(line.size() == stamp.size() + 2 + statusChars + 2 + stageChars + detailChars + 4 + 10,
            "a history line is not as long as its pieces");
    Require(line.compare(line.size() - 14, 14, WIDE(" :: ") + HResultToString(hr)) == 0,
            "a history line does not end with its result code");
    Require(line.compare(stamp.size(), 2, WIDE(" [")) == 0, "the status does not follow the timestamp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    switch (input.Byte() % 4) {
    case 0: RibbonId(input); break;
    case 1: Names(input); break;
    case 2: Invoke(input); break;
    default: Line(input); break;
    }
    return 0;
}

}  // namespace kestrane
