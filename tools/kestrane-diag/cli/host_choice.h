#pragma once
// The hosts as the tool's commands name them: by their tag, ignoring case.

#include <optional>
#include <string>
#include <vector>

#include "hosts/host_table.h"

namespace kestrane::diag {

// "DOCX", as the tool prints it and reads it on its command line.
std::string HostTag(const AddinSpec& host);

// One host by tag, ignoring case; with `allowAll`, "all" gives every host.
// None for any other text.
std::optional<std::vector<const AddinSpec*>> ChooseHosts(const std::string& name, bool allowAll);

// "unknown host 'X' (expected DOCX, XLSX, PPTX[ or all])".
std::string UnknownHostMessage(const std::string& name, bool allowAll);

}  // namespace kestrane::diag
