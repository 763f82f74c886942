/*
 * Builds an installation in a fresh folder, loads the module from it and reads back what the
 * module and the add-in wrote. Install lays out the files and the registry before it loads,
 * because the module must find both in place. CreateShim and CanUnloadNow call through the export
 * pointers, so they need a successful load first. Trace reads the registry, while Journal reads a
 * file in the folder.
 */
#include "tests/e2e/installation.h"

#include <stdlib.h>

#include <fstream>

#include "kestrane_product.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/wine_runtime.h"

#ifdef _WIN32
#include <string>
#else
#include "platform/posix/registry/file.h"
#endif

namespace kestrane {

namespace fs = std::filesystem;

fs::path AddinOf(const char* scenario) {
    return BuildFile(KESTRANE_E2E_ADDINS) / scenario / kInstalledHost.managedAssemblyFile;
}

std::string Utf8(const WChar* text) { return ToUtf8(WString(text)); }

fs::path NotAnAssembly() { return BuildFile(KESTRANE_NOT_AN_ASSEMBLY); }

void InstallationTest::SetUp() {
    apartment_ = std::make_unique<ComApartment>();
#ifdef _WIN32
    // The real registry outlives the case: start from an empty trace tree.
    DeleteTree(kTraceRoot);
#endif
}

void InstallationTest::LayOut(const fs::path& addin, bool diagnosticsOn, const std::vector<fs::path>& companions) {
    // GTEST_SKIP and ASSERT leave only this function, so a caller has to check IsSkipped and
    // HasFatalFailure before it goes on.
    if (auto missing = MissingWineMono("kestrane_e2e_tests")) GTEST_SKIP() << *missing;

    folder_ = NewTestFolder("e2e");
    ASSERT_FALSE(folder_.empty()) << "no folder for the installation";
    const fs::path module = BuildFile(KESTRANE_MODULE_FILE);
    fs::copy_file(module, folder_ / module.filename());
    fs::copy_file(BuildFile(KESTRANE_ACTIVATION_FILE), folder_ / KESTRANE_HELPER_FILE);
    // An empty path means an installation without its add-in; copy_file would throw on it.
    if (!addin.empty()) fs::copy_file(addin, AssemblyPath());
    for (const fs::path& companion : companions) {
        // A companion at <add-in's folder>/plugins/KestraneE2EPlugin.dll lands in
        // folder_/plugins/KestraneE2EPlugin.dll. copy_file creates no directories, hence the call
        // below.
        const fs::path target = folder_ / companion.lexically_relative(addin.parent_path());
        fs::create_directories(target.parent_path());
        fs::copy_file(companion, target);
    }

#ifndef _WIN32
    // Set before SetSwitch, so that the switch goes into this folder's registry file, where the
    // module will look for it.
    ASSERT_EQ(0, setenv(posix_registry::kRegistryFileVariable, (folder_ / "registry.reg").c_str(), 1));
#endif
    SetSwitch(kInstalledHost, diagnosticsOn);
}

fs::path InstallationTest::ModulePath() const { return folder_ / BuildFile(KESTRANE_MODULE_FILE).filename(); }

void InstallationTest::Install(const fs::path& addin, bool diagnosticsOn, const std::vector<fs::path>& companions) {
    // The runtime starts once per process, and a second folder's add-in of
    // the same assembly name would be the first one again: ctest runs every
    // case in a process of its own.
    static bool installedBefore = false;
    if (installedBefore) GTEST_SKIP() << "one installation per process; run each case on its own (as ctest does)";
    // Set before the layout, so an attempt that fails or skips uses up the process too.
    installedBefore = true;

    LayOut(addin, diagnosticsOn, companions);
    if (IsSkipped() || HasFatalFailure()) return;
    LoadFromFolder();
}

void InstallationTest::ReloadModule() {
    // Both pointers lead into the module and would dangle once it is unloaded. Objects the module
    // handed out must be released before this call, since their code goes with it.
    getClassObject_ = nullptr;
    canUnloadNow_ = nullptr;
    module_.reset();
    LoadFromFolder();
}

void InstallationTest::LoadFromFolder() {
    std::string error;
#ifdef _WIN32
    module_ = LoadModule(ModulePath().wstring(), error);
#else
    module_ = LoadModule(FromUtf8(ModulePath().string()), error);
#endif
    ASSERT_TRUE(module_) << error;
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(GetExport(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(GetExport(module_, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, getClassObject_);
    ASSERT_NE(nullptr, canUnloadNow_);
}

void InstallationTest::TearDown() {
    // The module goes before its folder, as Windows won't delete a DLL that is still loaded, and
    // the apartment goes last, so it outlasts the module.
    module_.reset();
#ifdef _WIN32
    DeleteTree(kTraceRoot);
#else
    unsetenv(posix_registry::kRegistryFileVariable);
#endif
    RemoveTestFolder(folder_);
    apartment_.reset();
}

ComPtr<IDTExtensibility2> InstallationTest::CreateShim() {
    ComPtr<IClassFactory> factory;
    ComPtr<IDTExtensibility2> shim;
    // EXPECT, because ASSERT can't be used in a function that returns a value. A failure therefore
    // comes back as an empty pointer, which the caller must test before use.
    EXPECT_EQ(S_OK, getClassObject_(kInstalledHost.clsid, IID_IClassFactory, factory.put_void()));
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDTExtensibility2, shim.put_void()));
    }
    return shim;
}

HRESULT InstallationTest::CanUnloadNow() const { return canUnloadNow_(); }

std::vector<diag::TraceLine> InstallationTest::Trace() const {
    std::vector<diag::TraceLine> lines;
    for (const WString& line : RecentTrace(kInstalledHost)) lines.push_back(diag::ParseTraceLine(line));
    return lines;
}

std::vector<std::string> InstallationTest::Steps() const {
    std::vector<std::string> steps;
    // A line with status "INFO" and stage "on_connection" becomes "INFO on_connection"; detail and
    // result are left to Trace().
    for (const diag::TraceLine& line : Trace()) steps.push_back(line.status + " " + line.stage);
    return steps;
}

std::vector<std::string> InstallationTest::Journal() const {
    std::vector<std::string> entries;
    // Without a journal file the stream fails to open, the loop never runs and the result is
    // empty.
    std::ifstream journal(folder_ / "journal.txt");
    for (std::string entry; std::getline(journal, entry);) entries.push_back(entry);
    return entries;
}

}  // namespace kestrane
