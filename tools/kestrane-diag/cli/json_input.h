#pragma once
// JSON the tool reads back (a support bundle given to `report`), strictly:
// exactly one value, nothing after it, valid UTF-8, no member named twice in
// one object, and no deeper than the caller allows. A document of any other
// shape is refused whole, with the reason, never half read.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrane::diag {

// A document read back. Its members are looked up by name in a sorted map,
// so an object of many members costs n log n to read, never n squared.
using JsonValue = nlohmann::json;

struct JsonReading {
    std::optional<JsonValue> value;
    std::string problem;  // why it was refused; empty when it was read
};

JsonReading ReadJson(std::string_view text, size_t maxDepth);

}  // namespace kestrane::diag
