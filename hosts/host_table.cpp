#include "hosts/host_table.h"

#include <cstring>

namespace {
constexpr const AddinSpec* kHosts[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};
}

const AddinSpec* ResolveSpec(REFCLSID clsid) noexcept {
    for (const AddinSpec* spec : kHosts)
        if (std::memcmp(&spec->clsid, &clsid, sizeof(CLSID)) == 0) return spec;
    return nullptr;
}

WString AssemblyPathIn(WStringView folder, const AddinSpec& spec) { return JoinPath(folder, spec.managedAssemblyFile); }
