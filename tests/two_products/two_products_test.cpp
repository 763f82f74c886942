// Two products built from this code base in one process, as one Office
// process loads two vendors' add-ins: this build's product and the default
// product, each from an installation folder of its own. Each case runs in a
// process of its own (ctest runs every case on its own): the runtime starts
// once per process and keeps every assembly it loaded.

#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/wine_runtime.h"
#include "tests/two_products/product_installation.h"

#ifndef _WIN32
#include "platform/posix/registry/file.h"
#endif

namespace kestrane {

namespace {

namespace fs = std::filesystem;

// The default product's build preset that matches this build.
constexpr const char* kOtherPreset =
#ifdef _WIN32
    sizeof(void*) == 8 ? "win-x64" : "win-x86";
#else
    "linux";
#endif

// Why the cases cannot run here, by name, with the way to make them run.
std::optional<std::string> MissingOtherProduct() {
    const std::string skipped = "*** kestrane_two_products_tests SKIPPED: ";
    const std::string build = std::string("cmake --build --preset ") + kOtherPreset;
    if (kOtherProductDir[0] == '\0') {
        return skipped + "KESTRANE_OTHER_PRODUCT_DIR is not set. Build the default product (" + build +
               ") and configure this build with -DKESTRANE_OTHER_PRODUCT_DIR=<its build folder>/out. ***";
    }
    for (const char* file : {kOtherProduct.module, kOtherProduct.helper}) {
        std::error_code error;
        if (!fs::exists(BuildFile(file), error)) {
            return skipped + file + " is missing. Build the default product into " + kOtherProductDir + " first (" +
                   build + "). ***";
        }
    }
    if (auto missing = MissingWineMono("kestrane_two_products_tests")) return missing;
    return std::nullopt;
}

class TwoProducts : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = MissingOtherProduct()) GTEST_SKIP() << *missing;
        apartment_ = std::make_unique<ComApartment>();
        root_ = NewTestFolder("two-products");
        ASSERT_FALSE(root_.empty()) << "no folder for the installations";
#ifndef _WIN32
        // Both modules read the diagnostics switch; from a registry of the case's own.
        ASSERT_EQ(0, setenv(posix_registry::kRegistryFileVariable, (root_ / "registry.reg").c_str(), 1));
#endif
    }

    void TearDown() override {
        first_.reset();
        second_.reset();
#ifndef _WIN32
        unsetenv(posix_registry::kRegistryFileVariable);
#endif
        RemoveTestFolder(root_);
        apartment_.reset();
    }

    // Installs `product` in a folder of its own, with its own module and
    // helper or the ones given, and loads the module.
    ProductInstallation& Start(std::unique_ptr<ProductInstallation>& slot, const ProductBuild& product,
                               LibraryKind library, const char* module = nullptr, const char* helper = nullptr) {
        slot = std::make_unique<ProductInstallation>(product, library);
        const fs::path folder = root_ / product.stem;
        if (module == nullptr) {
            slot->Install(folder);
        } else {
            slot->Install(folder, BuildFile(module), BuildFile(helper));
        }
        return *slot;
    }

    static void ExpectConnected(ProductInstallation& product) {
        EXPECT_EQ(S_OK, product.Connect()) << product.Product().stem << "'s add-in did not start";
    }

    // The product's own add-in answered, from its own folder, and its plug-in
    // got the library of the installation `library`, from that folder.
    static void ExpectReport(const AddinReport& report, const ProductInstallation& product,
                             const ProductInstallation& library) {
        EXPECT_EQ(report.addin, product.Product().stem) << report.text;
        EXPECT_TRUE(SameFolder(report.addinFolder, product.Folder())) << report.text;
        EXPECT_EQ(report.library, library.Product().stem) << report.text;
        EXPECT_TRUE(SameFolder(report.libraryFolder, library.Folder()))
            << "expected " << Utf8(library.Folder()) << "; " << report.text;
    }

    std::unique_ptr<ComApartment> apartment_;
    fs::path root_;
    std::unique_ptr<ProductInstallation> first_;
    std::unique_ptr<ProductInstallation> second_;
};

struct OrderCase {
    const char* name;
    bool thisProductFirst;
};

std::ostream& operator<<(std::ostream& out, const OrderCase& c) { return out << c.name; }

class EachProductKeepsItsOwn : public TwoProducts, public testing::WithParamInterface<OrderCase> {};

// Office starts both add-ins, then asks each for its ribbon. The library is
// strong named, one publisher's at two versions: each product must get the
// one in its own folder, whichever product the runtime asked first.
TEST_P(EachProductKeepsItsOwn, AddinAndLibraryComeFromTheProductsFolder) {
    const bool thisFirst = GetParam().thisProductFirst;
    ProductInstallation& first = Start(first_, thisFirst ? kThisProduct : kOtherProduct, LibraryKind::Signed);
    ASSERT_FALSE(HasFatalFailure());
    ProductInstallation& second = Start(second_, thisFirst ? kOtherProduct : kThisProduct, LibraryKind::Signed);
    ASSERT_FALSE(HasFatalFailure());
    ExpectConnected(first);
    ExpectConnected(second);

    ExpectReport(first.Report(), first, first);
    ExpectReport(second.Report(), second, second);
}

INSTANTIATE_TEST_SUITE_P(Orders, EachProductKeepsItsOwn,
                         testing::Values(OrderCase{"ThisProductFirst", true}, OrderCase{"DefaultProductFirst", false}),
                         [](const testing::TestParamInfo<OrderCase>& param) { return std::string(param.param.name); });

// The trap the helper's own names avoid: this product's module built to run
// the default product's helper, as every product was before the helper's
// names followed the module. The runtime loads one helper of one identity
// for both, so the resolver's folder is the one activated last, and the
// default product's plug-in, loaded after this product started, gets this
// product's library.
TEST_F(TwoProducts, OneHelperIdentityResolvesFromTheFolderActivatedLast) {
    ProductInstallation& other = Start(first_, kOtherProduct, LibraryKind::Signed);
    ASSERT_FALSE(HasFatalFailure());
    ProductInstallation& self =
        Start(second_, kThisProduct, LibraryKind::Signed, kSharedHelperModule, kOtherProduct.helper);
    ASSERT_FALSE(HasFatalFailure());
    ExpectConnected(other);
    ExpectConnected(self);

    ExpectReport(other.Report(), other, self);
    ExpectReport(self.Report(), self, self);
}

// A library of one identity (unsigned, one name and version) in both
// folders: the runtime binds the second product's plug-in to the copy it
// loaded for the first, without asking any resolver. No resolver can keep
// these apart; a product's libraries need an identity of their own.
TEST_F(TwoProducts, OneLibraryIdentityIsLoadedOnceForBoth) {
    ProductInstallation& first = Start(first_, kThisProduct, LibraryKind::Unsigned);
    ASSERT_FALSE(HasFatalFailure());
    ProductInstallation& second = Start(second_, kOtherProduct, LibraryKind::Unsigned);
    ASSERT_FALSE(HasFatalFailure());
    ExpectConnected(first);
    ExpectConnected(second);

    ExpectReport(first.Report(), first, first);
    ExpectReport(second.Report(), second, first);
}

}  // namespace

}  // namespace kestrane
