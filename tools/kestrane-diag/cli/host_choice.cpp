/*
 * Matches a host name from the command line against kAllHosts, and builds the list and error text
 * that tell the user which names are accepted.
 */
#include "tools/kestrane-diag/cli/host_choice.h"

#include <iterator>

namespace kestrane::diag {

std::string HostTag(const AddinSpec& host) { return ToUtf8(host.hostTag); }

std::optional<std::vector<const AddinSpec*>> ChooseHosts(const std::string& name, bool allowAll) {
    std::vector<const AddinSpec*> chosen;
    // Without allowAll, "all" is compared like any other name, so it gives none unless a host
    // bears it.
    const bool all = allowAll && EqualsIgnoringAsciiCase(name, "all");
    // A host by its tag or by its application's name, as the help names both.
    for (const AddinSpec* host : kAllHosts)
        if (all || EqualsIgnoringAsciiCase(name, HostTag(*host)) ||
            EqualsIgnoringAsciiCase(name, ToUtf8(host->officeApp)))
            chosen.push_back(host);
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

std::string HostList(const char* last, const std::function<std::string(const AddinSpec&)>& name) {
    std::string list;
    const size_t count = std::size(kAllHosts);
    for (size_t i = 0; i < count; ++i) {
        // `last` goes before the final name only: with three hosts and " or ", i = 1 adds ", " and
        // i = 2 adds " or ".
        if (i > 0) list += i + 1 == count ? last : ", ";
        list += name(*kAllHosts[i]);
    }
    return list;
}

std::string UnknownHostMessage(const std::string& name, bool allowAll) {
    const std::string expected =
        HostList(", ", [](const AddinSpec& host) { return HostTag(host) + " or " + ToUtf8(host.officeApp); });
    return "unknown host '" + name + "' (expected " + expected + (allowAll ? ", or all)" : ")");
}

}  // namespace kestrane::diag
