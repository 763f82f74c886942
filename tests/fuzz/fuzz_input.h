#pragma once
// What the fuzz targets share: reading typed pieces off the fuzzer's bytes,
// storing raw values in the posix registry, and failing loudly.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/testing/registry.h"
#include "platform/unique_hkey.h"
#include "platform/win32.h"

namespace kestrane {

// Consumes the fuzzer's bytes front to back; past the end everything reads as zero or empty.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint32_t Number() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // Up to `count` bytes.
    std::vector<uint8_t> Bytes(size_t count) {
        const size_t taken = count < size_ - position_ ? count : size_ - position_;
        std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + taken);
        position_ += taken;
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Bytes(size_ - position_); }
    // Up to `count` UTF-16 code units, little-endian, NULs included.
    WString Units(size_t count) { return UnitsOf(Bytes(count * 2)); }

    static WString UnitsOf(const std::vector<uint8_t>& bytes) {
        WString units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<WChar>(bytes[i] | (bytes[i + 1] << 8)));
        return units;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// A property the code under test must have; libFuzzer keeps the input that broke it.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Registry value types worth the fuzzer's while, picked by one byte; other
// bytes give the raw byte as the type.
inline DWORD PickType(uint8_t selector) {
    constexpr DWORD kTypes[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD};
    constexpr size_t kCount = sizeof kTypes / sizeof kTypes[0];
    return selector < 16 * kCount ? kTypes[selector % kCount] : selector;
}

// An empty posix registry for one input, emptied again at its end: an input
// that gives back all it took spares libFuzzer a leak scan.
class FreshRegistry {
public:
    FreshRegistry() { posix_registry::Reset(); }
    ~FreshRegistry() { posix_registry::Reset(); }
    FreshRegistry(const FreshRegistry&) = delete;
    FreshRegistry& operator=(const FreshRegistry&) = delete;
};

// Stores `bytes` under `name` of `keyPath` below HKEY_CURRENT_USER exactly as given.
void StoreRaw(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes);

// The key opened with query access; empty when it cannot be opened.
UniqueHKey OpenForReading(const WString& keyPath);

}  // namespace kestrane
