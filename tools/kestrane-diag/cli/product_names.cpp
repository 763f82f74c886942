/*
 * Lowers a copy of the text one character at a time through FoldAscii.
 */
#include "tools/kestrane-diag/cli/product_names.h"

#include "platform/text.h"

namespace kestrane::diag {

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = FoldAscii(c);
    return lower;
}

}  // namespace kestrane::diag
