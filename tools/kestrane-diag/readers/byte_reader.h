#pragma once
// Little-endian reads from bytes that came from outside (a file, a registry
// value): every read says whether the bytes were there, so a cut or lying
// length is an answer, never a read past the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrane::diag {

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    ByteReader(const uint8_t* bytes, size_t count) : bytes_(reinterpret_cast<const char*>(bytes), count) {}

    size_t size() const { return bytes_.size(); }
    std::string_view bytes() const { return bytes_; }

    // Whether `count` bytes lie at `at`, without overflow.
    bool Holds(size_t at, size_t count) const { return at <= bytes_.size() && bytes_.size() - at >= count; }

    std::optional<uint8_t> U8(size_t at) const {
        if (!Holds(at, 1)) return std::nullopt;
        return static_cast<uint8_t>(bytes_[at]);
    }
    std::optional<uint16_t> U16(size_t at) const {
        if (!Holds(at, 2)) return std::nullopt;
        return static_cast<uint16_t>(Byte(at) | (Byte(at + 1) << 8));
    }
    std::optional<uint32_t> U32(size_t at) const {
        if (!Holds(at, 4)) return std::nullopt;
        return static_cast<uint32_t>(Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) |
                                     (static_cast<uint32_t>(Byte(at + 3)) << 24));
    }
    // `count` bytes at `at`, or none.
    std::optional<std::string_view> Slice(size_t at, size_t count) const {
        if (!Holds(at, count)) return std::nullopt;
        return bytes_.substr(at, count);
    }

private:
    unsigned Byte(size_t at) const { return static_cast<uint8_t>(bytes_[at]); }
    std::string_view bytes_;
};

}  // namespace kestrane::diag
