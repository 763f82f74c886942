/*
 * Reads JSON text through the parser's events, building the value as they arrive and stopping at
 * the first one that returns false. Scalars arrive through Put and containers through Open, and
 * both use Place to attach the value to the innermost open container. A refusal leaves its reason
 * in problem_, which ReadJson returns instead of a value.
 */
#include "tools/kestrane-diag/cli/json_input.h"

#include <utility>
#include <vector>

namespace kestrane::diag {
namespace {

// Builds the document event by event, so that depth and repeated names are
// refused as soon as they appear.
class BoundedBuilder {
public:
    explicit BoundedBuilder(size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(JsonValue::number_integer_t value) { return Put(value); }
    bool number_unsigned(JsonValue::number_unsigned_t value) { return Put(value); }
    bool number_float(JsonValue::number_float_t value, const JsonValue::string_t&) { return Put(value); }
    bool string(JsonValue::string_t& value) { return Put(std::move(value)); }
    bool binary(JsonValue::binary_t&) { return Refuse("binary data is no JSON"); }
    bool start_object(size_t) { return Open(JsonValue::object()); }
    bool start_array(size_t) { return Open(JsonValue::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(JsonValue::string_t& name) {
        // The name is checked before its value is parsed, because Place assigns through operator[]
        // and would silently replace the earlier member.
        if (open_.back()->contains(name)) return Refuse("the member \"" + name + "\" appears twice in one object");
        key_ = std::move(name);
        return true;
    }
    bool parse_error(size_t, const std::string&, const JsonValue::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, ...": the part after the id.
        const std::string what = error.what();
        const size_t id = what.find("] ");
        return Refuse(id == std::string::npos ? what : what.substr(id + 2));
    }

    JsonValue Take() { return std::move(root_); }
    const std::string& Problem() const { return problem_; }

private:
    // Returns the value's address inside the tree, which Open needs to fill the container later.
    // With nothing open the value is the root; the parser refuses further text after it, so this
    // happens once per document.
    JsonValue* Place(JsonValue value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        JsonValue& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        return &(parent[key_] = std::move(value));
    }
    bool Put(JsonValue value) {
        Place(std::move(value));
        return true;
    }
    // A container's place stays put while it is open: its parent takes no
    // other value until it is closed.
    bool Open(JsonValue container) {
        // Counts the containers already open: with a limit of 2, [[1]] is read and the third
        // bracket of [[[1]]] is refused. A limit of 0 admits a lone scalar only.
        if (open_.size() >= maxDepth_)
            return Refuse("values are nested deeper than " + std::to_string(maxDepth_) + " levels");
        open_.push_back(Place(std::move(container)));
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }
    bool Refuse(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }

    size_t maxDepth_;
    JsonValue root_;
    // Points into root_, innermost container last. It is empty again once a document is complete,
    // so Take can move root_ out.
    std::vector<JsonValue*> open_;
    // Needed only until the member's value is placed, so the names inside a nested object may
    // overwrite it.
    std::string key_;
    std::string problem_;
};

}  // namespace

JsonReading ReadJson(std::string_view text, size_t maxDepth) {
    BoundedBuilder builder(maxDepth);
    if (!JsonValue::sax_parse(text.begin(), text.end(), &builder)) {
        const std::string problem = builder.Problem().empty() ? "it is not JSON" : builder.Problem();
        return {std::nullopt, problem};
    }
    return {builder.Take(), ""};
}

}  // namespace kestrane::diag
