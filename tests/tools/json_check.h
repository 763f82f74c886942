#pragma once
// A strict JSON reader for the tests: proves that --json output parses and
// lets a test look at its values. Written apart from the tool's writer.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

struct JsonNode {
    enum class Kind { Null, Bool, Number, Text, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<JsonNode> items;
    std::vector<std::pair<std::string, JsonNode>> members;

    // A member or item; a static null node when it is missing.
    const JsonNode& operator[](const std::string& key) const;
    const JsonNode& operator[](size_t index) const;
    bool Has(const std::string& key) const;
    bool IsNull() const { return kind == Kind::Null; }
};

// Whether `bytes` is UTF-8 as RFC 3629 has it: no overlong forms, no
// surrogates, nothing beyond U+10FFFF, no cut sequence.
bool IsValidUtf8(const std::string& bytes);

// The document, or none when `text` is not exactly one JSON value (plus
// whitespace). `error` then says where it went wrong.
std::optional<JsonNode> ParseJson(const std::string& text, std::string& error);

}  // namespace kestrane
