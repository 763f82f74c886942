/*
 * Typed, non-throwing access to a parsed JSON document. A lookup that fails gives an empty node,
 * and lookups on that give empty nodes again, so a chain of them needs no check in between. Nodes
 * only point into the document, which must outlive them.
 */
#include "tools/kestrane-diag/report/bundle_view.h"

#include <limits>

namespace kestrane::diag {

BundleNode BundleNode::operator[](const char* name) const {
    if (!IsObject()) return {};
    const auto found = value_->find(name);
    return found == value_->end() ? BundleNode() : BundleNode(*found);
}

BundleNode BundleNode::operator[](size_t index) const {
    if (!IsArray() || index >= value_->size()) return {};
    return BundleNode((*value_)[index]);
}

size_t BundleNode::Size() const { return IsArray() ? value_->size() : 0; }

std::optional<std::string_view> BundleNode::Text() const {
    if (value_ == nullptr || !value_->is_string()) return std::nullopt;
    // A view of the string inside the document, not a copy; it is valid only as long as the
    // document is.
    return std::string_view(value_->get_ref<const JsonValue::string_t&>());
}

std::optional<int64_t> BundleNode::Integer() const {
    if (value_ == nullptr) return std::nullopt;
    // is_number_integer() is also true for unsigned numbers, which need the range check below:
    // 9223372036854775808, one above the int64_t maximum, gives none.
    if (value_->is_number_integer() && !value_->is_number_unsigned()) return value_->get<int64_t>();
    if (value_->is_number_unsigned()) {
        const uint64_t value = value_->get<uint64_t>();
        if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

std::optional<bool> BundleNode::Flag() const {
    if (value_ == nullptr || !value_->is_boolean()) return std::nullopt;
    return value_->get<bool>();
}

std::optional<std::string> BundleNode::Scalar() const {
    if (value_ == nullptr) return std::nullopt;
    // Strings are taken directly, as dump() would add quotes and escapes.
    if (value_->is_string()) return value_->get<std::string>();
    if (value_->is_number() || value_->is_boolean()) return value_->dump();
    return std::nullopt;
}

}  // namespace kestrane::diag
