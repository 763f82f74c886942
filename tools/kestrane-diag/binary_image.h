#pragma once
// What kind of module a file is, from its header: a PE (Windows) or ELF
// (Linux) library, for which machine and bitness.

#include <optional>
#include <string>

#include "platform/text.h"

namespace diag {

struct BinaryImage {
    std::string format;   // "PE", "ELF", or "unknown" when it is neither
    std::string machine;  // "x86", "x64", "arm64", ... or "machine 0x...."
    int bits = 0;         // 32 or 64; 0 when not known
    bool isLibrary = false;
};

// None when the file cannot be read.
std::optional<BinaryImage> InspectBinary(const WString& path);

// 32 or 64, the bitness of this process.
int ProcessBits();

}  // namespace diag
