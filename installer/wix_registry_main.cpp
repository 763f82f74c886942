// kestrane_wix_registry components|refs OUTPUT [per-machine]
// Writes the installer's registry components (or their references) for the
// COM server this build's definition names, in the folder the MSI installs to:
// below HKEY_CURRENT_USER, or HKEY_LOCAL_MACHINE for a per-machine MSI.

#include <fstream>
#include <iostream>

#include "installer/wix_registry.h"

using namespace kestrane;

int main(int argc, char** argv) {
    const bool validKind = argc > 1 && (std::string(argv[1]) == "components" || std::string(argv[1]) == "refs");
    const bool perMachine = argc == 4 && std::string(argv[3]) == "per-machine";
    if (!validKind || (argc != 3 && !perMachine)) {
        std::cerr << "usage: kestrane_wix_registry components|refs OUTPUT [per-machine]\n";
        return 2;
    }
    std::string text;
    if (std::string(argv[1]) == "refs") {
        text = installer::RegistryComponentRefs();
    } else {
        std::string error;
        auto components = installer::RegistryComponents(
            perMachine ? installer::InstallScope::PerMachine : installer::InstallScope::PerUser,
            installer::InstalledModulePath(), error);
        if (!components) {
            std::cerr << "kestrane_wix_registry: " << error << "\n";
            return 1;
        }
        text = *components;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "kestrane_wix_registry: could not write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
