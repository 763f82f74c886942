#include "tools/kestrane-diag/cli/json_output.h"

#include "platform/text.h"

namespace kestrane::diag {
namespace {

// The tool's texts are ToUtf8 of what the registry holds, which keeps a lone
// surrogate as its three bytes; read back and written again, it is U+FFFD.
std::string ValidUtf8(const std::string& text) { return ToUtf8(FromUtf8(text), LoneSurrogate::Replace); }

Json WithValidTexts(const Json& value) {
    if (value.is_string()) return ValidUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        Json items = Json::array();
        for (const auto& item : value) items.push_back(WithValidTexts(item));
        return items;
    }
    if (value.is_object()) {
        Json members = Json::object();
        for (const auto& [key, member] : value.items()) members[ValidUtf8(key)] = WithValidTexts(member);
        return members;
    }
    return value;
}

}  // namespace

std::string DumpJson(const Json& value) {
    // Strict: every text is valid by now, so a failure here is ours and must show.
    return WithValidTexts(value).dump(-1, ' ', false, Json::error_handler_t::strict);
}

}  // namespace kestrane::diag
