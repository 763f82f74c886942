// What Windows Installer has installed for an upgrade code, as it says
// itself: one line per product, "{product code} <version> <install state>"
// (5 is installed), nothing when there is none.
//
//   msi_products {UPGRADE-CODE}

#include <windows.h>
#include <msi.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: msi_products {UPGRADE-CODE}\n");
        return 2;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t product[39] = {};
        UINT status = MsiEnumRelatedProductsW(argv[1], 0, index, product);
        if (status == ERROR_NO_MORE_ITEMS) return 0;
        if (status != ERROR_SUCCESS) {
            std::fprintf(stderr, "MsiEnumRelatedProducts failed: %u\n", status);
            return 1;
        }
        wchar_t version[64] = {};
        DWORD size = 64;
        if (MsiGetProductInfoW(product, INSTALLPROPERTY_VERSIONSTRING, version, &size) != ERROR_SUCCESS)
            version[0] = L'\0';
        std::printf("%ls %ls %d\n", product, version[0] ? version : L"-",
                    static_cast<int>(MsiQueryProductStateW(product)));
    }
}
