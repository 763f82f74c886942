#pragma once
// The JSON that --json prints: nlohmann-json's ordered value, so members come
// out in the order they were set, written compactly on one line.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrane::diag {

using Json = nlohmann::ordered_json;

// The value, or null when there is none.
template <typename T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}
inline Json OrNull(const char* text) { return text != nullptr ? Json(text) : Json(); }
// A text, or null when it is empty: an error that did not happen.
inline Json EmptyAsNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// Compact JSON in valid UTF-8: in every text and key, a lone surrogate kept
// from the registry, or any other piece that is not UTF-8, reads U+FFFD.
std::string DumpJson(const Json& value);

}  // namespace kestrane::diag
