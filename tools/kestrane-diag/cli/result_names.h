#pragma once
// Result codes and Win32 errors as a reader of the trace knows them.

#include <string>

#include "platform/win32.h"

namespace kestrane::diag {

// The symbolic name of a result code the add-in chain returns ("E_POINTER"),
// or null for one not known here.
const char* HResultName(HRESULT hr);

// "0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): file not found)";
// the number alone when the code is not known; a Win32 code wrapped in a
// result names its error number.
std::string HResultText(HRESULT hr);

// "error 5 (access denied)".
std::string Win32ErrorText(LSTATUS status);

// "0x%08X".
std::string HexCode(uint32_t code);

}  // namespace kestrane::diag
