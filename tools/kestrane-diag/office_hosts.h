#pragma once
// The three hosts as kestrane-diag names them: the host record plus what
// Office calls the application and its ribbon.

#include <optional>
#include <string>
#include <vector>

#include "hosts/host_table.h"

namespace diag {

struct OfficeHost {
    const AddinSpec* spec;
    const char* tag;       // DOCX
    const WChar* app;      // Word: its key below Software\Microsoft\Office
    const WChar* ribbonId; // what Office passes to GetCustomUI
};

const std::vector<OfficeHost>& AllHosts();

// One host by tag, ignoring case; with `allowAll`, "all" gives every host.
// None for any other text.
std::optional<std::vector<const OfficeHost*>> ChooseHosts(const std::string& name, bool allowAll);

// "unknown host 'X' (expected DOCX, XLSX, PPTX[ or all])".
std::string UnknownHostMessage(const std::string& name, bool allowAll);

}  // namespace diag
