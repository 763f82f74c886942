/*
 * Keeps one table of the Office hosts, picks entries from it by tag, and words the error for a
 * name that picks none.
 */
#include "tools/kestrane-diag/office_hosts.h"

namespace diag {

const std::vector<OfficeHost>& AllHosts() {
    // Built on the first call and kept until the program ends, so the pointers ChooseHosts hands
    // out stay valid.
    static const std::vector<OfficeHost> hosts = {
        {&DOCX_SPEC, "DOCX", WIDE("Word"), WIDE("Microsoft.Word.Document")},
        {&XLSX_SPEC, "XLSX", WIDE("Excel"), WIDE("Microsoft.Excel.Workbook")},
        {&PPTX_SPEC, "PPTX", WIDE("PowerPoint"), WIDE("Microsoft.PowerPoint.Presentation")},
    };
    return hosts;
}

std::optional<std::vector<const OfficeHost*>> ChooseHosts(const std::string& name, bool allowAll) {
    std::vector<const OfficeHost*> chosen;
    // Without `allowAll`, "all" matches no tag and gives none.
    const bool all = allowAll && EqualsIgnoringAsciiCase(name, "all");
    for (const auto& host : AllHosts())
        if (all || EqualsIgnoringAsciiCase(name, host.tag)) chosen.push_back(&host);
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

std::string UnknownHostMessage(const std::string& name, bool allowAll) {
    return "unknown host '" + name + "' (expected DOCX, XLSX" + (allowAll ? ", PPTX or all)" : " or PPTX)");
}

}  // namespace diag
