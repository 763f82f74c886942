#pragma once
// A fixture that gives each test an empty Kestrane tree in HKEY_CURRENT_USER,
// on the posix registry and on a real one alike, and helpers that read and
// write values through the Win32 API.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "hosts/host_table.h"
#include "kestrane_product.h"
#include "platform/text.h"
#include "platform/win32.h"

namespace kestrane {

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
};

// Bytes of a text with its terminator, as REG_SZ stores it.
std::vector<uint8_t> TextBytes(WStringView text, bool terminated = true);
// Bytes of a REG_MULTI_SZ built from `lines` (each terminated, one more zero at the end).
std::vector<uint8_t> MultiStringBytes(const std::vector<WString>& lines);
// The text of REG_SZ bytes up to the first terminator.
WString BytesText(const std::vector<uint8_t>& bytes);

// Creates the key and its parents, holding no values.
void PutKey(const WString& keyPath);
void PutValue(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes);
void PutDword(const WString& keyPath, const WChar* name, DWORD value);
void PutString(const WString& keyPath, const WChar* name, WStringView text, DWORD type = REG_SZ);
std::optional<RawValue> GetValue(const WString& keyPath, const WChar* name);
// The same below `root`.
std::optional<RawValue> GetValueIn(HKEY root, const WString& keyPath, const WChar* name);
std::optional<WString> GetString(const WString& keyPath, const WChar* name);
bool KeyPresent(const WString& keyPath);
// Value names of a key, in the order the registry lists them.
std::vector<WString> ListValueNames(const WString& keyPath);
void DeleteTree(const WString& keyPath);

// Turns a host's diagnostics switch on (REG_DWORD 1) or removes it.
void SetSwitch(const AddinSpec& spec, bool on);
// The host's "RecentTrace" lines, read through the Win32 API.
std::vector<WString> RecentTrace(const AddinSpec& spec);

inline const WString kKestraneRoot = WIDE("Software\\Kestrane");
// Where the product's traces and switches lie, whatever its definition.
inline const WString kTraceRoot = WIDE_TEXT(KESTRANE_TRACE_ROOT);

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace kestrane
