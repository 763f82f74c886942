#pragma once
// A bundle read back, looked at without trusting its shape: whoever wrote
// the file, a member that is missing or of another type reads as nothing,
// and nothing in it can make the page fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kestrane-diag/cli/json_input.h"

namespace kestrane::diag {

class BundleNode {
public:
    BundleNode() = default;
    explicit BundleNode(const JsonValue& value) : value_(&value) {}

    // A member of an object, an item of an array; nothing otherwise.
    BundleNode operator[](const char* name) const;
    BundleNode operator[](size_t index) const;
    // The items of an array; 0 for anything else.
    size_t Size() const;

    bool IsObject() const { return value_ != nullptr && value_->is_object(); }
    bool IsArray() const { return value_ != nullptr && value_->is_array(); }
    // There, and not null.
    bool Present() const { return value_ != nullptr && !value_->is_null(); }

    std::optional<std::string_view> Text() const;
    // Only a whole number that fits; a fraction or a larger one is none.
    std::optional<int64_t> Integer() const;
    std::optional<bool> Flag() const;
    // A text, number or true/false as text; none for anything else.
    std::optional<std::string> Scalar() const;

private:
    const JsonValue* value_ = nullptr;
};

}  // namespace kestrane::diag
