#pragma once
// The JSON that --json prints: a small value tree written compactly, keys in
// the order they were set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace diag {

class Json {
public:
    static Json Null() { return Json(std::monostate{}); }
    static Json Bool(bool value) { return Json(value); }
    static Json Integer(int64_t value) { return Json(value); }
    static Json Number(double value) { return Json(value); }
    static Json Text(std::string_view value) { return Json(std::string(value)); }
    static Json Array() { return Json(Items{}); }
    static Json Object() { return Json(Members{}); }

    // The text, or null when there is none.
    static Json OptionalText(const std::optional<std::string>& value) {
        return value ? Text(*value) : Null();
    }

    // Appends to an array.
    Json& Add(Json item);
    // Appends a member to an object.
    Json& Set(std::string key, Json value);

    std::string Dump() const;

private:
    using Items = std::vector<Json>;
    using Members = std::vector<std::pair<std::string, Json>>;
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Items, Members>;

    explicit Json(Storage storage) : storage_(std::move(storage)) {}
    void WriteTo(std::string& out) const;

    Storage storage_;
};

}  // namespace diag
