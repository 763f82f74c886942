/*
 * Renders a bundle into one self-contained HTML page. Text enters through RenderBundlePage, which
 * stops with a reason if ReadBundle gives no bundle and otherwise hands the document to
 * RenderReportPage. There a single HtmlWriter passes through head, header, sections and footer,
 * all appending to the same string, so the order of the calls is the order of the page. The head
 * opens the html and body elements that the footer closes. The small writers for caps, left-out
 * counts, host names and missing values are shared with the section files.
 */
#include "tools/kestrane-diag/report/report_page.h"

#include <algorithm>
#include <array>
#include <string>

#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/readers/sha256.h"
#include "tools/kestrane-diag/report/bundle_file.h"
#include "tools/kestrane-diag/report/page_parts.h"

namespace kestrane::diag {
namespace {

// The page's only style. The policy names it by its hash, so no other
// style, inline or injected, applies.
constexpr Markup kStyle =
    ":root{font:14px/1.4 system-ui,sans-serif;color:#1c1c1c;background:#fff}"
    "body{margin:0 auto;padding:16px 24px;max-width:1200px}"
    "h1{font-size:22px;margin:0 0 4px}"
    "h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ccc;padding-bottom:4px}"
    "h3{font-size:15px;margin:14px 0 4px}"
    "p,li,td,th,div,span{overflow-wrap:anywhere}"
    ".meta,.note,.empty{color:#555;margin:4px 0}"
    ".tag,.stage,.code,.time,.status,.hash,.path{font-family:ui-monospace,monospace;font-size:12px}"
    ".host{border-left:6px solid #9e9e9e;padding:6px 12px;margin:10px 0;background:#f6f6f6}"
    ".v-good{border-color:#2e7d32}.v-bad{border-color:#c62828}.v-warn{border-color:#ef6c00}"
    ".verdict{font-weight:600;margin:4px 0}"
    ".causes{margin:6px 0;padding-left:20px}"
    ".severity{display:inline-block;min-width:72px;font-size:11px;font-weight:700;text-transform:uppercase}"
    ".c-blocking .severity{color:#c62828}.c-warning .severity{color:#ef6c00}"
    ".remedy{margin:2px 0 6px}"
    ".axis{display:flex;justify-content:space-between;font-size:12px;color:#555;margin-left:100px}"
    ".step{display:grid;grid-template-columns:92px minmax(80px,2fr) 72px minmax(0,2fr) minmax(0,2fr);"
    "gap:0 8px;align-items:center;padding:1px 4px}"
    ".step .detail{grid-column:3/-1;font-size:12px;color:#333}"
    ".track{display:block;width:100%;height:10px;background:#eceff1}"
    ".bar{fill:#78909c}.s-info .bar{fill:#1565c0}.s-ok .bar{fill:#2e7d32}.s-bad .bar{fill:#c62828}"
    ".s-bad .status{color:#c62828;font-weight:700}.s-ok .status{color:#2e7d32}"
    ".attempt{border:1px solid #cfd8dc;border-left:4px solid #ef6c00;margin:4px 0;padding:2px 0}"
    ".a-ok{border-left-color:#2e7d32}.a-bad{border-left-color:#c62828}"
    ".attempt-label{font-size:12px;font-weight:600;padding:2px 6px}"
    ".pause{font-size:12px;color:#555;text-align:center;border-top:1px dashed #b0bec5;margin:6px 0 2px}"
    "table{border-collapse:collapse;width:100%;table-layout:fixed;margin:4px 0}"
    "th,td{text-align:left;vertical-align:top;border-bottom:1px solid #e0e0e0;padding:3px 6px}"
    ".facts th{width:200px}.files th:nth-child(1){width:18%}.files th:nth-child(2){width:8%}"
    ".files th:nth-child(3){width:10%}.files th:nth-child(4){width:20%}.files th:nth-child(5){width:32%}"
    "footer{margin-top:32px;font-size:12px;color:#555}";

// Standard Base64 with padding. A 32-byte hash makes ten groups of three bytes and a last one of
// two, so the result has 44 characters and ends in one '='.
std::string Base64(const std::array<uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Packs up to three bytes into 24 bits, the first one highest. The tests on `left` keep
        // the last group from reading past the array and put zero bits there instead.
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{bytes[i + 2]} : 0);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        // With two bytes left, the third digit still carries bits of the second byte, and only the
        // fourth place is padding.
        out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
    }
    return out;
}

// The policy forbids whatever it does not name. A section that gained a script, an image or a
// style attribute would find it blocked by the browser, so looks come from classes in kStyle and
// the bars' geometry from SVG attributes.
void WriteHead(HtmlWriter& html, BundleNode bundle) {
    html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'sha256-";
    // Browsers hash the exact content of the style element, so this must be the same text that is
    // written between the style tags below. Even a line break added there would change the hash
    // and leave the page unstyled. Base64 has none of the characters that EscapedHtml replaces.
    html.Text(Base64(Sha256(kStyle.text())));
    html << "'; base-uri 'none'; form-action 'none'\">"
            "<meta name=\"viewport\" content=\"width=device-width\"><title>" KESTRANE_MODULE_STEM " support report ";
    html.Text(bundle["written"].Text().value_or(""));
    html << "</title><style>" << kStyle << "</style></head>\n<body>\n";
}

void WriteHeader(HtmlWriter& html, BundleNode bundle) {
    html << "<header><h1>" KESTRANE_MODULE_STEM
            " support report</h1><p class=\"meta\">From the support bundle written ";
    WriteTextOr(html, bundle["written"], "at a time it does not say");
    html << " by " KESTRANE_TOOL_NAME " ";
    WriteTextOr(html, bundle["tool"]["version"], "(version unknown)");
    // The bitness is an extra in brackets, such as " (64-bit)", and leaves no trace when the
    // bundle has none.
    if (const auto bits = bundle["tool"]["bits"].Integer()) {
        html << " (";
        html.Integer(*bits) << "-bit)";
    }
    html << ". Every part below comes from that JSON file, which holds more.</p></header>\n";
}

void WriteFooter(HtmlWriter& html, BundleNode bundle) {
    html << "<footer><p>";
    // This sentence is the bundle's own text, not the program's; without it the paragraph stays
    // empty.
    WriteTextOr(html, bundle["privacy"], "");
    html << "</p><p>The JSON bundle also holds the class registration in both registry views, LoadBehavior, "
            "Office's resiliency lists and every host's latest step. <code>" KESTRANE_TOOL_NAME
            " report BUNDLE.json</code> renders this page again from it.</p></footer>\n</body></html>\n";
}

}  // namespace

// Never more than the list holds, so callers can subtract the result from Size() without wrapping:
// 1200 items give 1000 by default, 3 give 3.
size_t ItemsShown(BundleNode list, size_t most) { return std::min(list.Size(), most); }

// Writes nothing for 0, so callers need no test of their own. `what` completes "N more ... are",
// so it has to be a plural.
void WriteMore(HtmlWriter& html, size_t more, Markup what) {
    if (more == 0) return;
    html << "<p class=\"note\">";
    html.Integer(static_cast<int64_t>(more)) << " more " << what << " are in the JSON bundle, not shown here.</p>\n";
}

// `shown` must not exceed the list's size, because the subtraction is unsigned. Twelve hosts with
// ten shown report 2 more.
void WriteLeftOut(HtmlWriter& html, BundleNode list, size_t shown, Markup what) {
    WriteMore(html, list.Size() - shown, what);
}

void WriteHostName(HtmlWriter& html, BundleNode host) {
    WriteTextOr(html, host["status"]["app"], "a host");
    html << " <span class=\"tag\">";
    WriteTextOr(html, host["host"], "");
    html << "</span>";
}

// The two ways out differ: a value from the bundle is escaped by Text, while `missing` is a
// literal and goes out as markup.
void WriteTextOr(HtmlWriter& html, BundleNode value, Markup missing) {
    if (const auto text = value.Scalar()) html.Text(*text);
    else html << missing;
}

// Expects a document that has already been accepted as a bundle. Single values it lacks mostly
// become fallback words, so they do not stop the page.
std::string RenderReportPage(const JsonValue& document) {
    const BundleNode bundle(document);
    HtmlWriter html;
    WriteHead(html, bundle);
    WriteHeader(html, bundle);
    WriteVerdicts(html, bundle);
    WriteTimelines(html, bundle);
    WriteMachine(html, bundle);
    WriteFiles(html, bundle);
    WriteFooter(html, bundle);
    return html.Page();
}

// Callers tell the two results apart by whether `html` holds a value; `problem` is empty on
// success.
RenderedPage RenderBundlePage(std::string_view bundleText) {
    const BundleReading reading = ReadBundle(bundleText);
    if (!reading.bundle) return {std::nullopt, reading.problem};
    return {RenderReportPage(*reading.bundle), ""};
}

}  // namespace kestrane::diag
