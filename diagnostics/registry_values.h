#pragma once
// Reading and writing the registry value types the trace uses.

#include <vector>

#include "platform/win32.h"

namespace kestrane {

// A DWORD (non-zero is true) or a string switch ("1...", "true", "yes");
// anything missing, unreadable or of another type gives `defaultValue`.
bool ReadRegBool(HKEY key, const WChar* name, bool defaultValue);

// The strings of a REG_MULTI_SZ value in stored order, up to the first empty
// one; an empty list on any failure.
std::vector<WString> ReadMultiString(HKEY key, const WChar* name);

// The same, telling a value that is missing or of another type (true, with
// `values` empty) from one that is there but could not be read (false): a
// caller about to rewrite it must not take the latter for an empty list.
bool TryReadMultiString(HKEY key, const WChar* name, std::vector<WString>& values);

// Stores `values` as REG_MULTI_SZ; false when the write failed.
bool WriteMultiString(HKEY key, const WChar* name, const std::vector<WString>& values);

// Stores `text` as REG_SZ with its terminator; a failed write is not reported.
void WriteString(HKEY key, const WChar* name, const WString& text);

}  // namespace kestrane
