#include "tests/e2e/installation.h"

#include <stdlib.h>

#include <fstream>

#include "platform/posix/registry_file.h"
#include "hosts/host_table.h"
#include "tests/support/registry_fixture.h"

namespace fs = std::filesystem;

std::filesystem::path AddinOf(const char* scenario) {
    return fs::path(KESTRANE_E2E_ADDINS) / scenario / "KestraneDOCXCOM.dll";
}

std::filesystem::path NotAnAssembly() { return KESTRANE_NOT_AN_ASSEMBLY; }

void InstallationTest::Install(const fs::path& addin, bool diagnosticsOn, const std::vector<fs::path>& companions) {
    // Mono starts once per process, and a second folder's module would start
    // it again: ctest runs every case in a process of its own.
    static bool installedBefore = false;
    if (installedBefore) GTEST_SKIP() << "one installation per process; run each case on its own (as ctest does)";
    installedBefore = true;

    char pattern[] = "/tmp/kestrane-e2e-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    fs::copy_file(KESTRANE_MODULE_FILE, folder_ / fs::path(KESTRANE_MODULE_FILE).filename());
    fs::copy_file(KESTRANE_ACTIVATION_FILE, folder_ / "Kestrane.Activation.dll");
    if (!addin.empty()) fs::copy_file(addin, AssemblyPath());
    for (const fs::path& companion : companions) {
        const fs::path target = folder_ / companion.lexically_relative(addin.parent_path());
        fs::create_directories(target.parent_path());
        fs::copy_file(companion, target);
    }

    ASSERT_EQ(0, setenv(posix_registry::kRegistryFileVariable, (folder_ / "registry.reg").c_str(), 1));
    SetSwitch(DOCX_SPEC, diagnosticsOn);

    std::string error;
    module_ = LoadModule(FromUtf8((folder_ / fs::path(KESTRANE_MODULE_FILE).filename()).string()), error);
    ASSERT_TRUE(module_) << error;
    getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(GetExport(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(GetExport(module_, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, getClassObject_);
    ASSERT_NE(nullptr, canUnloadNow_);
}

void InstallationTest::TearDown() {
    module_.reset();
    unsetenv(posix_registry::kRegistryFileVariable);
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

ComPtr<IDTExtensibility2> InstallationTest::CreateShim() {
    ComPtr<IClassFactory> factory;
    ComPtr<IDTExtensibility2> shim;
    EXPECT_EQ(S_OK, getClassObject_(CLSID_DOCX, IID_IClassFactory, factory.put_void()));
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDTExtensibility2, shim.put_void()));
    }
    return shim;
}

HRESULT InstallationTest::CanUnloadNow() const { return canUnloadNow_(); }

std::vector<diag::TraceLine> InstallationTest::Trace() const {
    std::vector<diag::TraceLine> lines;
    for (const WString& line : RecentTrace(DOCX_SPEC)) lines.push_back(diag::ParseTraceLine(line));
    return lines;
}

std::vector<std::string> InstallationTest::Steps() const {
    std::vector<std::string> steps;
    for (const diag::TraceLine& line : Trace()) steps.push_back(line.status + " " + line.stage);
    return steps;
}

std::vector<std::string> InstallationTest::Journal() const {
    std::vector<std::string> entries;
    std::ifstream journal(folder_ / "journal.txt");
    for (std::string entry; std::getline(journal, entry);) entries.push_back(entry);
    return entries;
}
