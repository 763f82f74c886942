/*
 * Gives registry tests a clean tree and exact control over the bytes in it. The writers turn texts
 * and numbers into raw bytes and meet in PutValue, which creates the key as needed; the readers go
 * through GetValueIn and hand back type and bytes, or nothing. Apart from GetValueIn, which takes
 * a root, the helpers work below HKEY_CURRENT_USER. RegistryTest deletes the Kestrane tree before
 * and after a test, so values don't carry over from one to the next.
 */
#include "tests/support/registry_fixture.h"

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "platform/unique_hkey.h"

#ifndef _WIN32
#include "platform/testing/registry.h"
#endif

namespace kestrane {

// Writes each unit low byte first, whatever the machine: "A" (0x0041) becomes 41 00, then 00 00
// when terminated. Without the terminator a test can store a string cut short.
std::vector<uint8_t> TextBytes(WStringView text, bool terminated) {
    std::vector<uint8_t> bytes;
    for (WChar c : text) {
        auto unit = static_cast<uint16_t>(c);
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The lines "a" and "b" give 61 00 00 00 62 00 00 00 00 00. An empty list gives 00 00 alone, and
// an empty line looks like the end of the list to a reader.
std::vector<uint8_t> MultiStringBytes(const std::vector<WString>& lines) {
    std::vector<uint8_t> bytes;
    for (const auto& line : lines) {
        auto piece = TextBytes(line);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

WString BytesText(const std::vector<uint8_t>& bytes) {
    WString text;
    // Stops before an odd last byte, so three bytes give one character; a text without a
    // terminator is taken whole.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = static_cast<WChar>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

namespace {
// Opens the key when it already exists and keeps its values. A failure is reported by EXPECT,
// which lets the test run on.
UniqueHKey CreateKey(const WString& keyPath) {
    UniqueHKey key;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                             nullptr, key.put(), nullptr));
    return key;
}
}  // namespace

void PutKey(const WString& keyPath) { CreateKey(keyPath); }

void PutValue(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes) {
    UniqueHKey key = CreateKey(keyPath);
    // Windows adds a terminator to a string stored without one when the
    // character after the data is zero; non-zero padding keeps the bytes exact.
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.end(), {0xFF, 0xFF});
    // The size is that of `bytes`, not of `padded`: a value of 4 bytes lies in a buffer of 6, and
    // the registry stores 4.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, type, padded.data(), static_cast<DWORD>(bytes.size())));
}

void PutDword(const WString& keyPath, const WChar* name, DWORD value) {
    std::vector<uint8_t> bytes(4);
    // Lowest byte first, as REG_DWORD is stored: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    PutValue(keyPath, name, REG_DWORD, bytes);
}

void PutString(const WString& keyPath, const WChar* name, WStringView text, DWORD type) {
    PutValue(keyPath, name, type, TextBytes(text));
}

std::optional<RawValue> GetValue(const WString& keyPath, const WChar* name) {
    return GetValueIn(HKEY_CURRENT_USER, keyPath, name);
}

std::optional<RawValue> GetValueIn(HKEY root, const WString& keyPath, const WChar* name) {
    UniqueHKey key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the data. A
    // value that is missing at either step gives nullopt.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    RawValue value{type, std::vector<uint8_t>(size)};
    if (RegQueryValueExW(key.get(), name, nullptr, &type, value.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

std::optional<WString> GetString(const WString& keyPath, const WChar* name) {
    auto value = GetValue(keyPath, name);
    // A value of another type, REG_EXPAND_SZ for one, counts as no string, the same as a missing
    // value.
    if (!value || value->type != REG_SZ) return std::nullopt;
    return BytesText(value->bytes);
}

bool KeyPresent(const WString& keyPath) {
    UniqueHKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::vector<WString> ListValueNames(const WString& keyPath) {
    std::vector<WString> names;
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return names;
    for (DWORD index = 0;; ++index) {
        WChar name[256];
        // Must be set anew on each pass, because the call replaces the buffer size with the length
        // of the name it found.
        DWORD chars = 256;
        if (RegEnumValueW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    return names;
}

void DeleteTree(const WString& keyPath) { RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str()); }

void SetSwitch(const AddinSpec& spec, bool on) {
    if (on) {
        PutDword(GetDiagnosticsConfigSubKey(spec), WIDE("Enabled"), 1);
    } else {
        // Off means the value is gone, not 0. The key is opened rather than created, so switching
        // off leaves no new key behind.
        UniqueHKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(spec).c_str(), 0, KEY_WRITE, key.put()) ==
            ERROR_SUCCESS)
            RegDeleteValueW(key.get(), WIDE("Enabled"));
    }
}

std::vector<WString> RecentTrace(const AddinSpec& spec) {
    UniqueHKey key;
    // A missing key gives an empty list, so a host that has never traced needs no special case.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return {};
    return ReadMultiString(key.get(), WIDE("RecentTrace"));
}

void RegistryTest::SetUp() {
#ifndef _WIN32
    posix_registry::Reset();
#endif
    // A tree that isn't there makes the delete fail, which is fine here, so the result is ignored.
    DeleteTree(kKestraneRoot);
}

void RegistryTest::TearDown() {
#ifndef _WIN32
    // Comes before the delete, which uses the registry calls itself.
    posix_registry::ClearFaults();
#endif
    DeleteTree(kKestraneRoot);
}

}  // namespace kestrane
