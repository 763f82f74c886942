// kestrane_wix_registry components|refs MODULE_PATH OUTPUT
// Writes the installer's registry components (or their references) for a
// COM server at MODULE_PATH, a WiX formatted text.

#include <fstream>
#include <iostream>

#include "installer/wix_registry.h"

using namespace kestrane;

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[1]) != "components" && std::string(argv[1]) != "refs")) {
        std::cerr << "usage: kestrane_wix_registry components|refs MODULE_PATH OUTPUT\n";
        return 2;
    }
    std::string text;
    if (std::string(argv[1]) == "refs") {
        text = installer::RegistryComponentRefs();
    } else {
        std::string error;
        auto components = installer::RegistryComponents(FromUtf8(argv[2]), error);
        if (!components) {
            std::cerr << "kestrane_wix_registry: " << error << "\n";
            return 1;
        }
        text = *components;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "kestrane_wix_registry: could not write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
