#pragma once
// One installation of the shim for the product's first host (Word in
// Kestrane's own), laid out as a deployment does it (the module, its
// activation helper and the add-in under the host's assembly name in one
// folder), with the module loaded from there through its exports, as a COM
// host loads it. The registry both sides use is the folder's registry
// file on Linux and the real one under Windows, so the test reads what the
// module wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "tests/support/test_folders.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane {

// Whether the runtime's COM callable wrappers carry out IDispatch::Invoke:
// Mono's own on Linux answer E_NOTIMPL; the Windows runtime's (the .NET
// Framework, or Mono behind Wine's mscoree) call the managed method.
#ifdef _WIN32
inline constexpr bool kWrappersInvoke = true;
#else
inline constexpr bool kWrappersInvoke = false;
#endif

// The host every installation serves: the definition's first.
inline constexpr const AddinSpec& kInstalledHost = *kAllHosts[0];
// A text of the host table as UTF-8, as the trace reader gives it.
std::string Utf8(const WChar* text);

// A built end-to-end add-in (tests/e2e/addins/<scenario>.cs).
std::filesystem::path AddinOf(const char* scenario);
// A file in the add-in's place that is no assembly at all.
std::filesystem::path NotAnAssembly();

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays the folder out with `addin` (none when empty) and the files it
    // needs (each below the folder at the same place as below the add-in's
    // own), and sets the diagnostics switch. Skips the test where the
    // platform has no managed runtime to run it with.
    void LayOut(const std::filesystem::path& addin, bool diagnosticsOn = true,
                const std::vector<std::filesystem::path>& companions = {});
    // LayOut, then loads the module from the folder into this process.
    void Install(const std::filesystem::path& addin, bool diagnosticsOn = true,
                 const std::vector<std::filesystem::path>& companions = {});

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path ModulePath() const;
    std::filesystem::path AssemblyPath() const { return folder_ / kInstalledHost.managedAssemblyFile; }
    // Unloads the module and loads it again from the folder, as a COM host
    // does once DllCanUnloadNow has said yes and the class is asked for again.
    void ReloadModule();
    // A new shim object for the host, as Office creates it: class object, then instance.
    ComPtr<IDTExtensibility2> CreateShim();
    // The loaded module's DllGetClassObject, where COM's registry leads for every class the module serves.
    auto ClassObjectExport() const { return getClassObject_; }
    HRESULT CanUnloadNow() const;

    // The host's "RecentTrace" as the module left it.
    std::vector<diag::TraceLine> Trace() const;
    // "STATUS stage" of each line of Trace().
    std::vector<std::string> Steps() const;
    // What the add-in wrote into its journal, one entry per line.
    std::vector<std::string> Journal() const;

private:
    void LoadFromFolder();

    std::unique_ptr<ComApartment> apartment_;
    std::filesystem::path folder_;
    UniqueModule module_;
    HRESULT(WINAPI* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow_)() = nullptr;
};

}  // namespace kestrane
