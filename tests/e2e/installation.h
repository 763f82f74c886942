#pragma once
// One installation of the shim for Word, laid out as a deployment does it
// (libKestrane.so, Kestrane.Activation.dll and the add-in as
// KestraneDOCXCOM.dll in one folder), with the module loaded from there
// through its exports, as a COM host loads it. The registry both sides use
// is the folder's registry file, so the test reads what the module wrote.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "hosts/office_interfaces.h"
#include "tools/kestrane-diag/trace_lines.h"

// A built end-to-end add-in (tests/e2e/addins/<scenario>.cs).
std::filesystem::path AddinOf(const char* scenario);
// A file in the add-in's place that is no assembly at all.
std::filesystem::path NotAnAssembly();

class InstallationTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Lays the folder out with `addin` (none when empty) and the files it
    // needs (each below the folder at the same place as below the add-in's
    // own), and loads the module; the diagnostics switch is set first.
    void Install(const std::filesystem::path& addin, bool diagnosticsOn = true,
                 const std::vector<std::filesystem::path>& companions = {});

    const std::filesystem::path& Folder() const { return folder_; }

    std::filesystem::path AssemblyPath() const { return folder_ / "KestraneDOCXCOM.dll"; }
    // A new shim object for Word, as Office creates it: class object, then instance.
    ComPtr<IDTExtensibility2> CreateShim();
    HRESULT CanUnloadNow() const;

    // The host's "RecentTrace" as the module left it.
    std::vector<diag::TraceLine> Trace() const;
    // "STATUS stage" of each line of Trace().
    std::vector<std::string> Steps() const;
    // What the add-in wrote into its journal, one entry per line.
    std::vector<std::string> Journal() const;

private:
    std::filesystem::path folder_;
    UniqueModule module_;
    HRESULT(WINAPI* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* canUnloadNow_)() = nullptr;
};
