#pragma once
// The page is written through one writer that takes markup only from the
// program itself and every other text escaped: nothing read from a bundle
// can become an element, an attribute, a script, a style or a URL.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane::diag {

// A piece of markup. Its constructor runs at compile time, so only a literal
// of this program can be one; a text read at run time cannot.
class Markup {
public:
    consteval Markup(const char* text) : text_(text) {}
    const char* text() const { return text_; }

private:
    const char* text_;
};

class HtmlWriter {
public:
    HtmlWriter& operator<<(Markup markup);
    // `text` (UTF-8) as characters: & < > " ' escaped, control and layout
    // characters shown as the terminal output shows them (\x0A, \u202E), so
    // that the text can neither break the markup nor reorder what is around it.
    HtmlWriter& Text(std::string_view text);
    HtmlWriter& Integer(int64_t value);
    // At most one decimal; for the bars' geometry.
    HtmlWriter& Decimal(double value);

    const std::string& Page() const { return page_; }

private:
    std::string page_;
};

// `text` as HtmlWriter::Text writes it.
std::string EscapedHtml(std::string_view text);

}  // namespace kestrane::diag
