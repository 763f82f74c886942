#pragma once
// The small texts every trace step carries.

#include "platform/win32.h"

namespace kestrane {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
WString GuidToString(REFGUID guid);

// "0x" and eight upper-case hexadecimal digits.
WString HResultToString(HRESULT hr);

// "x86" or "x64": the bitness of the process this module runs in.
const WChar* ProcessBitness() noexcept;

// "YYYY-MM-DDTHH:MM:SS.mmmZ" for the current UTC time.
WString UtcNowString();

}  // namespace kestrane
