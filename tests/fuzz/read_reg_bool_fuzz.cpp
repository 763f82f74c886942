// The diagnostics switch over any stored type and bytes: a DWORD of up to
// four bytes decides by being non-zero; a text of up to 64 bytes decides by
// its own content whatever the default; everything else gives the default.

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

namespace {
// Written apart from the product's case folding, which the switch uses.
bool MatchesLowerCase(WStringView text, WStringView lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        WChar c = text[i] >= WIDE('A') && text[i] <= WIDE('Z') ? static_cast<WChar>(text[i] + 32) : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshRegistry registry;
    FuzzInput input(data, size);
    const DWORD type = PickType(input.Byte());
    const std::vector<uint8_t> bytes = input.Rest();
    const WString configKey = GetDiagnosticsConfigSubKey(DOCX_SPEC);
    StoreRaw(configKey, WIDE("Enabled"), type, bytes);

    const UniqueHKey key = OpenForReading(configKey);
    Require(key.get() != nullptr, "the stored key cannot be opened");
    const bool withFalse = ReadRegBool(key.get(), WIDE("Enabled"), false);
    const bool withTrue = ReadRegBool(key.get(), WIDE("Enabled"), true);
    Require(IsRegistryDiagnosticsEnabled(DOCX_SPEC) == withFalse,
            "the switch differs from its value read with default false");

    if (type == REG_DWORD && bytes.size() <= 4) {
        uint32_t number = 0;
        for (size_t i = 0; i < bytes.size(); ++i) number |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        Require(withFalse == (number != 0) && withTrue == withFalse, "a DWORD switch is not its number being non-zero");
    } else if ((type == REG_SZ || type == REG_EXPAND_SZ) && bytes.size() <= 64) {
        std::vector<uint8_t> padded = bytes;
        padded.resize(64, 0);  // a short or odd value reads as if zero-filled
        WString text = FuzzInput::UnitsOf(padded);
        text = text.substr(0, text.find(WChar{0}));
        const bool on = (!text.empty() && text[0] == WIDE('1')) || MatchesLowerCase(text, WIDE("true")) ||
                        MatchesLowerCase(text, WIDE("yes"));
        Require(withFalse == on && withTrue == on, "a text switch is not decided by its text alone");
    } else {
        Require(!withFalse && withTrue, "a value of another type or size does not give the default");
    }
    return 0;
}

}  // namespace kestrane
