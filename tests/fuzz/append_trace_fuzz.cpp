// Appending a line to a history stored in any type and bytes: afterwards the
// history is a proper REG_MULTI_SZ of at most 40 lines, the new line last and
// before it the newest of the lines that could be read.

#include "diagnostics/registry_values.h"
#include "diagnostics/testing/append_trace.h"
#include "diagnostics/trace_keys.h"
#include "platform/testing/registry.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshRegistry registry;
    FuzzInput input(data, size);
    const DWORD type = PickType(input.Byte());
    // A trace line is never empty and holds no zero (the line builder sees to it).
    WString line = WIDE("L") + input.Units(input.Byte());
    for (WChar& c : line)
        if (c == 0) c = WIDE('0');
    const std::vector<uint8_t> bytes = input.Rest();

    const WString traceKey = GetNativeTraceSubKey(DOCX_SPEC);
    StoreRaw(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), REG_DWORD, {1, 0, 0, 0});
    StoreRaw(traceKey, WIDE("RecentTrace"), type, bytes);
    std::vector<WString> before = ReadMultiString(OpenForReading(traceKey).get(), WIDE("RecentTrace"));

    AppendTrace(DOCX_SPEC, line);

    const auto stored = posix_registry::Peek(HKEY_CURRENT_USER, traceKey, WIDE("RecentTrace"));
    Require(stored.has_value() && stored->type == REG_MULTI_SZ, "the history is not a multi-string");
    Require(stored->bytes.size() % 2 == 0, "the history has an odd byte count");
    const WString units = FuzzInput::UnitsOf(stored->bytes);
    Require(units.size() >= 2 && units[units.size() - 1] == 0 && units[units.size() - 2] == 0,
            "the history does not end with two zeros");

    std::vector<WString> expected = before;
    expected.push_back(line);
    if (expected.size() > kTraceHistoryLines)
        expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(kTraceHistoryLines));
    WString joined;
    for (const WString& kept : expected) {
        joined += kept;
        joined.push_back(0);
    }
    joined.push_back(0);
    Require(units == joined, "the history is not the newest readable lines and the new one");

    const auto hostTag = posix_registry::Peek(HKEY_CURRENT_USER, traceKey, WIDE("HostTag"));
    Require(
        hostTag && hostTag->type == REG_SZ && FuzzInput::UnitsOf(hostTag->bytes) == WString(WIDE("DOCX")) + WChar{0},
        "HostTag is not the host's tag");
    return 0;
}

}  // namespace kestrane
