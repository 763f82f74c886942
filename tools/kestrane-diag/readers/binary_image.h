#pragma once
// What kind of module a file is, from its header: a PE (Windows) or ELF
// (Linux) library, for which machine and bitness. For a PE file also its
// version resource and whether it carries an Authenticode signature, read
// from the file's own bytes, so that it reads the same on every platform.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "tools/kestrane-diag/readers/code_signature.h"

namespace kestrane::diag {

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

// "PE" on Windows, "ELF" elsewhere: the only modules this process can load.
const char* NativeModuleFormat();

// Whether this process could load `image`: a library of its own format and bitness.
bool LoadableHere(const BinaryImage& image);

// Why this process cannot load `image`, in words that say what to use
// instead; "" when it can.
std::string WhyNotLoadableHere(const BinaryImage& image);

// The VERSIONINFO resource: the numbers of its fixed part, and the texts of
// its first string table (CompanyName, ProductName, FileVersion, ...).
struct FileVersion {
    std::string fileVersion;     // "1.2.3.4"
    std::string productVersion;  // "1.2.3.4"
    std::map<std::string, std::string> strings;
};

struct PeDetails {
    std::optional<FileVersion> version;
    std::string versionProblem;  // why there is none: "no version resource", "the version resource is damaged"
    CodeSignature signature;
};

// None when the bytes are no PE image.
std::optional<PeDetails> ReadPeDetails(std::string_view file);
// Files are read whole up to this size, to be inspected or hashed; our DLLs
// are a few hundred KiB, an add-in assembly rarely passes a few MiB.
inline constexpr size_t kMaxInspectedBytes = size_t{256} << 20;

// None when the file cannot be read, is larger than kMaxInspectedBytes or
// is no PE image.
std::optional<PeDetails> InspectPeDetails(const WString& path);

}  // namespace kestrane::diag
