/*
 * Writes a tree of Json values as compact text. Dump starts an empty string, and WriteTo appends
 * to it, calling itself for the items of arrays and the members of objects. Add and Set change the
 * node in place and return it, so calls can be chained.
 */
#include "tools/kestrane-diag/json.h"

#include <cmath>
#include <cstdio>

namespace diag {
namespace {

// Bytes from 0x20 up, other than the quote and backslash, are copied unchanged, so UTF-8 text
// stays UTF-8.
void WriteText(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

}  // namespace

Json& Json::Add(Json item) {
    // std::get throws std::bad_variant_access if this value is not an array; Set does the same for
    // a non-object.
    std::get<Items>(storage_).push_back(std::move(item));
    return *this;
}

Json& Json::Set(std::string key, Json value) {
    // Appended without a search for the key, so the caller must keep keys distinct.
    std::get<Members>(storage_).emplace_back(std::move(key), std::move(value));
    return *this;
}

std::string Json::Dump() const {
    std::string out;
    WriteTo(out);
    return out;
}

void Json::WriteTo(std::string& out) const {
    if (std::holds_alternative<std::monostate>(storage_)) {
        out += "null";
    } else if (const bool* flag = std::get_if<bool>(&storage_)) {
        out += *flag ? "true" : "false";
    } else if (const int64_t* integer = std::get_if<int64_t>(&storage_)) {
        out += std::to_string(*integer);
    } else if (const double* number = std::get_if<double>(&storage_)) {
        // JSON has no notation for NaN or infinity.
        if (!std::isfinite(*number)) {
            out += "null";
        } else {
            char text[32];
            // Three decimals at all times: 1.5 is written as 1.500, and 0.0004 as 0.000.
            std::snprintf(text, sizeof text, "%.3f", *number);
            out += text;
        }
    } else if (const std::string* text = std::get_if<std::string>(&storage_)) {
        WriteText(out, *text);
    } else if (const Items* items = std::get_if<Items>(&storage_)) {
        out.push_back('[');
        for (size_t i = 0; i < items->size(); ++i) {
            if (i > 0) out.push_back(',');
            (*items)[i].WriteTo(out);
        }
        out.push_back(']');
    } else {
        const Members& members = std::get<Members>(storage_);
        out.push_back('{');
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out.push_back(',');
            WriteText(out, members[i].first);
            out.push_back(':');
            members[i].second.WriteTo(out);
        }
        out.push_back('}');
    }
}

}  // namespace diag
