#pragma once
// The hosts as the tool's commands name them: by their tag, ignoring case.

#include <functional>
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

// Every host in the definition's order, each as `name` gives it (its tag by
// default), joined by ", " and the last two by `last`: "DOCX, XLSX or PPTX"
// with " or "; a single host alone.
std::string HostList(const char* last, const std::function<std::string(const AddinSpec&)>& name = HostTag);

// "unknown host 'X' (expected DOCX or Word, XLSX or Excel, PPTX or PowerPoint[, or all])".
std::string UnknownHostMessage(const std::string& name, bool allowAll);

}  // namespace kestrane::diag
