#pragma once
// One product's installation, laid out as a deployment lays it out: the
// module, the helper it runs, the add-in under the host's assembly name,
// and the add-in's plug-in below plugins/ with the library it needs beside
// the add-in. The module is loaded from there through its exports, as a COM
// host loads it, and driven as Office drives it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "products.h"
#include "tests/support/test_folders.h"

namespace kestrane {

// Which build of the library the installation holds: strong named, at a
// version of the product's own, or unsigned, of one identity in both products.
enum class LibraryKind { Signed, Unsigned };

// What the add-in said when asked for its ribbon.
struct AddinReport {
    std::string addin;  // the product whose add-in answered
    std::filesystem::path addinFolder;
    std::string library;  // the product whose library its plug-in got
    std::filesystem::path libraryFolder;
    std::string text;  // all of it, for the failure message
};

class ProductInstallation {
public:
    ProductInstallation(const ProductBuild& product, LibraryKind library) : product_(product), library_(library) {}
    ProductInstallation(const ProductInstallation&) = delete;
    ProductInstallation& operator=(const ProductInstallation&) = delete;

    // Lays out `folder` with the product's own module and helper, or with
    // the ones given, and loads the module from there.
    void Install(const std::filesystem::path& folder);
    void Install(const std::filesystem::path& folder, const std::filesystem::path& module,
                 const std::filesystem::path& helper);

    // Office's first calls: the class object, a new instance, OnConnection.
    HRESULT Connect();
    // Office's request for the ribbon, on which the add-in loads its plug-in.
    AddinReport Report();

    const ProductBuild& Product() const { return product_; }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    const ProductBuild& product_;
    LibraryKind library_;
    std::filesystem::path folder_;
    UniqueModule module_;
    // Declared after the module: released before it is unloaded.
    ComPtr<IDTExtensibility2> shim_;
};

// True when both paths name one existing folder.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kestrane
