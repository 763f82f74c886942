#pragma once
// Reads and writes of whole registry values by key path, each opening and
// closing its own key, as the tool needs them.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "registration/registry_value.h"

namespace kestrane::diag {

// Which view of the registry a call sees. 64-bit Windows keeps HKLM\Software
// and the class registrations twice: a 32-bit process reads the 32-bit view
// (Wow6432Node) unless it asks for the other. Own is this process's view.
enum class RegistryView { Own, Bits32, Bits64 };

// The view a process of `bits` (32 or 64) reads by default; Own for 0.
RegistryView ViewOfBits(int bits);
// "32-bit", "64-bit", or "this tool's".
const char* ViewName(RegistryView view);

// Null or empty `name` means the key's default value.
std::optional<RegistryValue> QueryValue(HKEY root, const WString& keyPath, const WChar* name,
                                        RegistryView view = RegistryView::Own);
// A REG_SZ or REG_EXPAND_SZ value up to its first NUL; none for other types.
std::optional<WString> QueryText(HKEY root, const WString& keyPath, const WChar* name,
                                 RegistryView view = RegistryView::Own);
std::optional<DWORD> QueryDword(HKEY root, const WString& keyPath, const WChar* name,
                                RegistryView view = RegistryView::Own);
// A REG_DWORD, or a REG_SZ holding a decimal number, as policies are written both ways.
std::optional<DWORD> QueryNumber(HKEY root, const WString& keyPath, const WChar* name,
                                 RegistryView view = RegistryView::Own);

bool KeyExists(HKEY root, const WString& keyPath, RegistryView view = RegistryView::Own);
std::vector<WString> SubKeyNames(HKEY root, const WString& keyPath, RegistryView view = RegistryView::Own);
std::vector<WString> ValueNames(HKEY root, const WString& keyPath, RegistryView view = RegistryView::Own);
// Every value of the key with its data, in stored order, read in one pass:
// a key of many values costs no more per value than one of few.
std::vector<std::pair<WString, RegistryValue>> Values(HKEY root, const WString& keyPath,
                                                      RegistryView view = RegistryView::Own);

// Creates the key (and its parents) when missing. ERROR_SUCCESS or the failure.
LSTATUS SetValue(HKEY root, const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes,
                 RegistryView view = RegistryView::Own);
// ERROR_FILE_NOT_FOUND when the key or the value is missing.
LSTATUS DeleteValue(HKEY root, const WString& keyPath, const WChar* name, RegistryView view = RegistryView::Own);
// Deletes the key only when it holds no values and no subkeys; `deleted` says
// whether it did. A missing key is not an error.
LSTATUS DeleteKeyIfEmpty(HKEY root, const WString& keyPath, bool& deleted, RegistryView view = RegistryView::Own);

// "REG_DWORD 0x00000001", "REG_SZ \"yes\"", "REG_BINARY 01 02 (2 bytes)".
std::string DescribeValue(const RegistryValue& value);

// "HKCU\Software\..." for messages.
std::string DisplayPath(HKEY root, const WString& keyPath);

}  // namespace kestrane::diag
