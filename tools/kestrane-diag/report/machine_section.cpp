// The machine: Windows, Office, the .NET Framework, the bitnesses and the
// policies that decide whether Office loads the add-in.

#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/report/page_parts.h"

namespace kestrane::diag {
namespace {

// A flag that yields no value reads "not recorded", so that a gap in the bundle is not taken for a
// "no".
void WriteYesNo(HtmlWriter& html, BundleNode flag) {
    const auto value = flag.Flag();
    // Each branch is a Markup of its own: a conditional over bare literals would hand the
    // consteval constructor a pointer chosen at run time, which does not compile.
    html << (!value ? Markup("not recorded") : *value ? Markup("yes") : Markup("no"));
}

// "64-bit", or nothing when the bundle holds no bitness.
void WriteBits(HtmlWriter& html, BundleNode bits, Markup missing) {
    // `missing` stands in for the whole phrase, suffix included, so each caller words it to fit
    // its own sentence.
    if (const auto value = bits.Integer()) html.Integer(*value) << "-bit";
    else html << missing;
}

// Writes three complete rows, so the caller must have a table open.
void WriteWindows(HtmlWriter& html, BundleNode machine) {
    const BundleNode windows = machine["windows"];
    html << "<tr><th>Operating system</th><td>";
    WriteTextOr(html, machine["operatingSystem"], "not recorded");
    // Either value is enough to add the details, and the other is filled in with words: a bundle
    // with only a build of 22631 reads "; Windows, build 22631".
    if (windows["productName"].Present() || windows["build"].Present()) {
        html << "; ";
        WriteTextOr(html, windows["productName"], "Windows");
        html << ", build ";
        WriteTextOr(html, windows["build"], "unknown");
        if (windows["installationType"].Present()) {
            html << ", ";
            WriteTextOr(html, windows["installationType"], "");
        }
        if (windows["architecture"].Present()) {
            html << ", processor ";
            WriteTextOr(html, windows["architecture"], "");
        }
    }
    html << "</td></tr>\n<tr><th>Bitness</th><td>";
    WriteBits(html, machine["systemBits"], "unknown");
    // KESTRANE_TOOL_NAME is a literal joined to its neighbours at compile time, so it goes out as
    // markup, unescaped.
    html << " system; " KESTRANE_TOOL_NAME " ";
    WriteBits(html, machine["toolBits"], "of unknown bitness");
    html << "</td></tr>\n<tr><th>Elevated</th><td>";
    WriteYesNo(html, machine["elevated"]);
    html << "</td></tr>\n";
}

// Writes the framework's row and the binding log's row. The presence of "release" alone decides
// whether a framework counts as found; the version is only wording beside it.
void WriteDotNet(HtmlWriter& html, BundleNode machine) {
    const BundleNode dotNet = machine["dotNet"];
    html << "<tr><th>.NET Framework</th><td>";
    if (dotNet["release"].Present()) {
        WriteTextOr(html, dotNet["version"], "a version");
        html << " (release ";
        WriteTextOr(html, dotNet["release"], "");
        html << ")";
    } else {
        html << "none found";
    }
    html << "; the add-in needs ";
    WriteTextOr(html, dotNet["minimum"], "a version not recorded");
    const auto meets = dotNet["meetsMinimum"].Flag();
    // Without the flag nothing is added: the sentence ends at the minimum and takes no side.
    html << (!meets ? Markup("") : *meets ? Markup(", which it has") : Markup(", which it lacks"));
    html << "</td></tr>\n<tr><th>Assembly binding log</th><td>";
    const BundleNode fusion = machine["fusionLog"];
    const auto on = fusion["on"].Flag();
    html << (!on ? Markup("not recorded") : *on ? Markup("on") : Markup("off"));
    // The path is tied to its own presence and not to the flag above, so it also shows beside
    // "off" or "not recorded".
    if (fusion["LogPath"].Present()) {
        html << ", to <span class=\"path\">";
        WriteTextOr(html, fusion["LogPath"], "");
        html << "</span>";
    }
    html << "</td></tr>\n";
}

// One row for one host, in two independent halves: the Office that was found, and the DLL the
// class registration names. Either half can be missing without silencing the other.
void WriteOfficeAndModule(HtmlWriter& html, BundleNode host) {
    const BundleNode status = host["status"];
    const BundleNode product = status["office"]["product"];
    html << "<tr><th>Office for ";
    WriteHostName(html, host);
    html << "</th><td>";
    // A bundle without this flag reads the same as one where it is false: "not found".
    if (product["found"].Flag().value_or(false)) {
        WriteTextOr(html, product["version"], "version unknown");
        html << ", ";
        WriteBits(html, product["bits"], "bitness unknown");
        html << " (from ";
        WriteTextOr(html, product["source"], "an unnamed source");
        html << ")";
    } else {
        html << "not found";
    }
    const BundleNode registration = status["registration"];
    html << "; the class names ";
    if (registration.IsObject()) {
        html << "<span class=\"path\">";
        WriteTextOr(html, registration["file"], "no file");
        html << "</span>, ";
        WriteBits(html, registration["bits"], "of unknown bitness");
        html << " (";
        WriteTextOr(html, registration["view"], "");
        html << " registry view)";
        // The comparison is taken from the bundle, not worked out here from the two bitnesses, and
        // is left out when the bundle does not hold it.
        if (const auto matches = registration["matchesOffice"].Flag())
            html << (*matches ? Markup(", which matches Office") : Markup(", which does NOT match Office"));
    } else {
        html << "no DLL: not registered";
    }
    html << "</td></tr>\n";
}

// Puts the policies of all shown hosts into one table, a row per host and policy. `hostsShown`
// must not exceed the hosts' count. The cap applies to each host by itself: lists of 1200 and 3
// policies give 1003 rows, and `more` ends at 200.
void WritePolicies(HtmlWriter& html, BundleNode hosts, size_t hostsShown) {
    html << "<h3>Policies</h3>\n";
    size_t rows = 0, more = 0;
    for (size_t h = 0; h < hostsShown; ++h) {
        const BundleNode policies = hosts[h]["status"]["office"]["policies"];
        const size_t shown = ItemsShown(policies);
        more += policies.Size() - shown;
        for (size_t i = 0; i < shown; ++i, ++rows) {
            // The first row of any host opens the table, so a bundle without policies gets the
            // sentence below instead of a bare header.
            if (rows == 0)
                html << "<table class=\"policies\"><tr><th>host</th><th>key</th><th>value</th><th>effect</th></tr>\n";
            const BundleNode policy = policies[i];
            html << "<tr><td>";
            WriteHostName(html, hosts[h]);
            html << "</td><td class=\"path\">";
            WriteTextOr(html, policy["hive"], "");
            html << "\\";
            WriteTextOr(html, policy["key"], "");
            html << "</td><td>";
            WriteTextOr(html, policy["name"], "");
            html << " = ";
            WriteTextOr(html, policy["value"], "");
            html << "</td><td>";
            WriteTextOr(html, policy["effect"], "");
            html << "</td></tr>\n";
        }
    }
    // `rows` counts across the hosts, so the table is closed exactly when it was opened.
    if (rows > 0) html << "</table>\n";
    else html << "<p class=\"empty\">No Office policy concerns the add-in.</p>\n";
    WriteMore(html, more, "policies");
}

}  // namespace

// The number of hosts is capped once and used for both the rows and the policies, so the two cover
// the same hosts.
void WriteMachine(HtmlWriter& html, BundleNode bundle) {
    const BundleNode machine = bundle["machine"];
    const BundleNode hosts = bundle["hosts"];
    const size_t hostsShown = ItemsShown(hosts, kMostHostsShown);
    html << "<section class=\"machine\"><h2>Machine</h2>\n<table class=\"facts\">\n";
    WriteWindows(html, machine);
    WriteDotNet(html, machine);
    // The host rows continue the facts table begun by the machine's own rows, so they must come
    // before it is closed.
    for (size_t i = 0; i < hostsShown; ++i) WriteOfficeAndModule(html, hosts[i]);
    html << "</table>\n";
    WritePolicies(html, hosts, hostsShown);
    html << "</section>\n";
}

}  // namespace kestrane::diag
