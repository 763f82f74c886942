// The installation's files, each folder once with the hosts that use it:
// size, version, signer, SHA-256 and the Mark of the Web.

#include <string>
#include <vector>

#include "tools/kestrane-diag/report/page_parts.h"

namespace kestrane::diag {
namespace {

// One installation folder as the page shows it. `path` is the key by which hosts are merged,
// `installation` comes from the first host that named the folder, and `hosts` keeps them in bundle
// order. The nodes point into the bundle, so it has to outlive this.
struct Folder {
    std::string path;
    BundleNode installation;
    std::vector<BundleNode> hosts;
};

// Hosts registered from one folder list the same files: the folder is shown once.
std::vector<Folder> Folders(BundleNode hosts, size_t hostsShown) {
    std::vector<Folder> folders;
    for (size_t i = 0; i < hostsShown; ++i) {
        const BundleNode installation = hosts[i]["status"]["installation"];
        // A host without an installation object adds no folder, so the result can be empty even
        // when there are hosts.
        if (!installation.IsObject()) continue;
        // Compared exactly, so two spellings of one folder that differ in case appear as two.
        // Installations whose folder is not a text share the fallback and end up in one entry.
        const std::string path(installation["folder"].Text().value_or(""));
        Folder* same = nullptr;
        for (Folder& folder : folders)
            if (folder.path == path) same = &folder;
        // emplace_back may move the earlier entries, so `same` is looked up anew for each host and
        // not kept across iterations.
        if (same == nullptr) same = &folders.emplace_back(Folder{path, installation, {}});
        same->hosts.push_back(hosts[i]);
    }
    return folders;
}

// With a subject the cell reads "subject (state)". Without one it is the state alone, followed by
// ": " and the problem if the bundle gives one, as for a signature that could not be read.
void WriteSigner(HtmlWriter& html, BundleNode pe) {
    const BundleNode signature = pe["signature"];
    if (const auto subject = signature["subject"].Text()) {
        html.Text(*subject);
        html << " (";
        WriteTextOr(html, signature["state"], "");
        html << ")";
        return;
    }
    WriteTextOr(html, signature["state"], "");
    if (signature["problem"].Present()) {
        html << ": ";
        WriteTextOr(html, signature["problem"], "");
    }
}

// Writes one row of six cells, in the order of the headings in WriteFolder: a column added or
// moved here must change there too.
void WriteFile(HtmlWriter& html, BundleNode file) {
    const BundleNode pe = file["pe"];
    html << "<tr><td class=\"path\">";
    WriteTextOr(html, file["name"], "(no name)");
    html << "</td><td>";
    WriteTextOr(html, file["size"], "");
    html << "</td><td>";
    // Three outcomes: the file version, "no version" for a PE file without one, and an empty cell
    // for a file that is no PE file.
    if (pe["version"].IsObject()) WriteTextOr(html, pe["version"]["fileVersion"], "");
    else if (pe.IsObject()) html << "no version";
    html << "</td><td>";
    if (pe.IsObject()) WriteSigner(html, pe);
    html << "</td><td class=\"hash\">";
    // Without a hash the cell tells why, from the reason that was stored in its place.
    if (file["sha256"].Present()) WriteTextOr(html, file["sha256"], "");
    else WriteTextOr(html, file["notHashed"], "not hashed");
    html << "</td><td>";
    const BundleNode mark = file["markOfTheWeb"];
    // Zone and problem are written independently of each other; a file with neither gets an empty
    // cell.
    if (mark["zoneId"].Present()) {
        html << "ZoneId ";
        WriteTextOr(html, mark["zoneId"], "");
        html << " (";
        WriteTextOr(html, mark["zone"], "");
        html << ")";
    }
    if (mark["problem"].Present()) {
        html << " ";
        WriteTextOr(html, mark["problem"], "");
    }
    html << "</td></tr>\n";
}

void WriteFolder(HtmlWriter& html, const Folder& folder) {
    const BundleNode installation = folder.installation;
    html << "<h3><span class=\"path\">";
    WriteTextOr(html, installation["folder"], "(no folder)");
    html << "</span>, for ";
    for (size_t i = 0; i < folder.hosts.size(); ++i) {
        if (i > 0) html << ", ";
        WriteHostName(html, folder.hosts[i]);
    }
    html << "</h3>\n";
    // Flag() is an optional, so a missing or non-boolean "listed" also counts as not listed, and
    // no table is begun.
    if (installation["listed"].Flag() != true) {
        html << "<p class=\"empty\">Its files could not be listed: ";
        WriteTextOr(html, installation["problem"], "no reason given");
        html << ".</p>\n";
        return;
    }
    const BundleNode files = installation["files"];
    const size_t shown = ItemsShown(files);
    html << "<table class=\"files\"><tr><th>file</th><th>bytes</th><th>version</th><th>signer</th>"
            "<th>SHA-256</th><th>Mark of the Web</th></tr>\n";
    for (size_t i = 0; i < shown; ++i) WriteFile(html, files[i]);
    html << "</table>\n";
    WriteLeftOut(html, files, shown, "files");
    // Separate from the line before: that one is given the items of the bundle's own list and how
    // many were shown, this one reports files that never got into the list. A count that is
    // missing, zero or negative writes nothing.
    if (const auto more = installation["leftOut"].Integer(); more && *more > 0) {
        html << "<p class=\"note\">";
        html.Integer(*more) << " more files lie in the folder than collect lists.</p>\n";
    }
}

}  // namespace

void WriteFiles(HtmlWriter& html, BundleNode bundle) {
    html << "<section class=\"installation\"><h2>Installation</h2>\n";
    const BundleNode hosts = bundle["hosts"];
    // The host limit applies before the grouping, so a folder used only by hosts beyond it does
    // not appear.
    const std::vector<Folder> folders = Folders(hosts, ItemsShown(hosts, kMostHostsShown));
    if (folders.empty())
        html << "<p class=\"empty\">No installation folder: no host's class registration names a DLL.</p>\n";
    for (const Folder& folder : folders) WriteFolder(html, folder);
    html << "</section>\n";
}

}  // namespace kestrane::diag
