#pragma once
// SHA-256 (FIPS 180-4), for the support bundle's file list: enough to tell
// two copies of a file apart without shipping a cryptography library.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::diag {

// The digest of `bytes`, and the same as 64 lower-case hexadecimal digits.
std::array<uint8_t, 32> Sha256(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

}  // namespace kestrane::diag
