#pragma once
// Stored texts as the human output shows them. A stored text comes from
// wherever the registry got it (an add-in's exception text, a planted
// history): its control characters would reach the terminal raw and could
// move the cursor, retitle the window or forge lines of their own.

#include <string>
#include <string_view>

#include "platform/text.h"

namespace kestrane::diag {

// `text` (UTF-8) with every C0 and C1 control character and DEL written as
// \xNN (\u0085 for C1), and the line and paragraph separators and the bidi
// embedding, override and isolate marks as \u2028 and the like.
std::string Shown(std::string_view text);
std::string Shown(WStringView text);

}  // namespace kestrane::diag
