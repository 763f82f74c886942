// A REG_MULTI_SZ reader over any stored type and bytes: what it gives back,
// joined by zeros, is the stored text up to the end or the first empty
// string, and it never reads beyond the stored bytes.

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshRegistry registry;
    FuzzInput input(data, size);
    const DWORD type = PickType(input.Byte());
    const std::vector<uint8_t> bytes = input.Rest();
    const WString traceKey = GetNativeTraceSubKey(DOCX_SPEC);
    StoreRaw(traceKey, WIDE("RecentTrace"), type, bytes);

    const UniqueHKey key = OpenForReading(traceKey);
    const std::vector<WString> strings = ReadMultiString(key.get(), WIDE("RecentTrace"));
    if (type != REG_MULTI_SZ || bytes.empty()) {
        Require(strings.empty(), "a value that is no multi-string, or is empty, gave strings");
        return 0;
    }

    // An odd last byte is a character of its own, its high byte zero.
    std::vector<uint8_t> whole = bytes;
    if (whole.size() % 2 != 0) whole.push_back(0);
    const WString stored = FuzzInput::UnitsOf(whole);

    WString joined;
    for (size_t i = 0; i < strings.size(); ++i) {
        Require(!strings[i].empty(), "an empty string was given back");
        Require(strings[i].find(WChar{0}) == WString::npos, "a string holds a zero");
        if (i > 0) joined.push_back(0);
        joined += strings[i];
    }
    Require(stored.compare(0, joined.size(), joined) == 0, "the strings are not the stored text");
    Require(joined.size() == stored.size() || stored[joined.size()] == 0, "a string was cut short");
    // Where the list stopped: the end of the data, or an empty string next.
    const size_t next = strings.empty() ? 0 : joined.size() + 1;
    Require(next >= stored.size() || stored[next] == 0, "the list stopped before an empty string or the end");
    return 0;
}

}  // namespace kestrane
