/*
 * Builds the page by appending to one string: literal markup goes in unchanged, while run-time
 * text passes through Shown and then through character escaping. Each write returns the writer
 * itself, so that calls can be chained.
 */
#include "tools/kestrane-diag/report/html_writer.h"

#include <cmath>
#include <cstdio>

#include "tools/kestrane-diag/cli/terminal_text.h"

namespace kestrane::diag {

std::string EscapedHtml(std::string_view text) {
    // Shown runs before the escaping, so a markup character in its result is still escaped below.
    const std::string shown = Shown(text);
    std::string out;
    out.reserve(shown.size());
    for (char c : shown) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

HtmlWriter& HtmlWriter::operator<<(Markup markup) {
    page_ += markup.text();
    return *this;
}

HtmlWriter& HtmlWriter::Text(std::string_view text) {
    page_ += EscapedHtml(text);
    return *this;
}

HtmlWriter& HtmlWriter::Integer(int64_t value) {
    page_ += std::to_string(value);
    return *this;
}

HtmlWriter& HtmlWriter::Decimal(double value) {
    char text[32];
    // An infinity or a NaN would print as a word, which is no SVG number, so it becomes 0.0.
    std::snprintf(text, sizeof text, "%.1f", std::isfinite(value) ? value : 0.0);
    page_ += text;
    return *this;
}

}  // namespace kestrane::diag
