#pragma once
// The product's names as the tool writes them, all from the product
// definition. Texts take the literal macros of kestrane_product.h directly:
// KESTRANE_TOOL_NAME in usage lines and remedies, KESTRANE_WINDOWS_MODULE_FILE
// and KESTRANE_LINUX_MODULE_FILE for the module, KESTRANE_TRACE_ROOT for the
// trace keys. Sentences name the product by its module's stem ("install the
// x64 Kestrane"), which no two products share; folders below the user's
// profile go by the company, as the shim's own log folder does.

#include <string>
#include <string_view>

#include "kestrane_product.h"

namespace kestrane::diag {

// A to Z as a to z: the names of what the tool makes itself ("kestrane-support-
// ...json") and of the module as Office's lists are searched for it, ignoring
// case ("kestrane.dll").
std::string LowerAscii(std::string_view text);

}  // namespace kestrane::diag
