#include "tools/kestrane-diag/cli/host_choice.h"

namespace kestrane::diag {

std::string HostTag(const AddinSpec& host) { return ToUtf8(host.hostTag); }

std::optional<std::vector<const AddinSpec*>> ChooseHosts(const std::string& name, bool allowAll) {
    std::vector<const AddinSpec*> chosen;
    const bool all = allowAll && EqualsIgnoringAsciiCase(name, "all");
    // A host by its tag or by its application's name, as the help names both.
    for (const AddinSpec* host : kAllHosts)
        if (all || EqualsIgnoringAsciiCase(name, HostTag(*host)) ||
            EqualsIgnoringAsciiCase(name, ToUtf8(host->officeApp)))
            chosen.push_back(host);
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

std::string UnknownHostMessage(const std::string& name, bool allowAll) {
    return "unknown host '" + name + "' (expected DOCX or Word, XLSX or Excel, PPTX or PowerPoint" +
           (allowAll ? ", or all)" : ")");
}

}  // namespace kestrane::diag
