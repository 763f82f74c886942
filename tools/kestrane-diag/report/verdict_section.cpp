// The answer first: each host's verdict, then each cause with its remedy,
// the blocking ones first; the machine's causes once, for every host.

#include <algorithm>
#include <string_view>
#include <vector>

#include "tools/kestrane-diag/report/page_parts.h"

namespace kestrane::diag {
namespace {

// A state not listed here, or a bundle without a verdict, counts as bad. "v-none" has no rule in
// the page's style, so such a host keeps the grey edge.
Markup VerdictClass(std::string_view state) {
    if (state == "loaded" || state == "shut_down") return "v-good";
    if (state == "not_traced") return "v-none";
    if (state == "stopped_after") return "v-warn";
    return "v-bad";  // "failed", or a cause that keeps Office from loading the add-in
}

// Lower ranks come first. An unknown or missing severity ranks last, along with plain notes.
int SeverityRank(std::string_view severity) { return severity == "blocking" ? 0 : severity == "warning" ? 1 : 2; }

Markup SeverityClass(std::string_view severity) {
    if (severity == "blocking") return "c-blocking";
    if (severity == "warning") return "c-warning";
    return "c-info";
}

// Serves both a host's list and the machine's.
void WriteCauses(HtmlWriter& html, BundleNode causes) {
    const size_t shown = ItemsShown(causes);
    if (shown == 0) {
        html << "<p class=\"empty\">No cause found outside the trace.</p>\n";
        return;
    }
    // Sorts a list of nodes and leaves the bundle's order alone. The cap has been applied by then,
    // so it counts in the bundle's order, not by severity.
    std::vector<BundleNode> ordered;
    for (size_t i = 0; i < shown; ++i) ordered.push_back(causes[i]);
    // Stable, so causes of equal rank keep the bundle's order: warning A, blocking B, warning C
    // come out as B, A, C.
    std::stable_sort(ordered.begin(), ordered.end(), [](const BundleNode& a, const BundleNode& b) {
        return SeverityRank(a["severity"].Text().value_or("")) < SeverityRank(b["severity"].Text().value_or(""));
    });
    html << "<ol class=\"causes\">\n";
    for (const BundleNode& cause : ordered) {
        const std::string_view severity = cause["severity"].Text().value_or("");
        // The severity serves twice: as a choice among fixed class names, and below as escaped
        // text in the bundle's own words.
        html << "<li class=\"cause " << SeverityClass(severity) << "\"><span class=\"severity\">";
        WriteTextOr(html, cause["severity"], "note");
        html << "</span> <span class=\"cause-text\">";
        WriteTextOr(html, cause["text"], "(no text in the bundle)");
        html << "</span>";
        // A missing remedy and an empty one are treated alike, so "What to do:" never stands
        // without an answer.
        if (const auto remedy = cause["remedy"].Text(); remedy && !remedy->empty()) {
            html << "<div class=\"remedy\">What to do: ";
            html.Text(*remedy);
            html << "</div>";
        }
        html << "</li>\n";
    }
    html << "</ol>\n";
    WriteLeftOut(html, causes, shown, "causes");
}

}  // namespace

// Writes an article per host and then one for the machine, whose causes are kept apart so that
// they are not repeated under each host.
void WriteVerdicts(HtmlWriter& html, BundleNode bundle) {
    html << "<section class=\"verdicts\"><h2>Verdict</h2>\n";
    const BundleNode hosts = bundle["hosts"];
    const size_t shown = ItemsShown(hosts, kMostHostsShown);
    for (size_t i = 0; i < shown; ++i) {
        const BundleNode host = hosts[i];
        const BundleNode verdict = host["status"]["verdict"];
        html << "<article class=\"host " << VerdictClass(verdict["state"].Text().value_or("")) << "\"><h3>";
        WriteHostName(html, host);
        html << "</h3><p class=\"verdict\">";
        WriteTextOr(html, verdict["text"], "The bundle holds no verdict for this host.");
        html << "</p>\n";
        WriteCauses(html, host["status"]["causes"]);
        html << "</article>\n";
    }
    // Must follow the loop and precede the machine's article, so that the note on further hosts
    // stands right after the hosts.
    WriteLeftOut(html, hosts, shown, "hosts");
    html << "<article class=\"host machine-causes\"><h3>This machine, for every host</h3>\n";
    WriteCauses(html, bundle["machine"]["causes"]);
    html << "</article>\n</section>\n";
}

}  // namespace kestrane::diag
