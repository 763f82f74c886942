#pragma once
// What every black-box test of the shipped Kestrane.dll needs: the three
// hosts as Office and an installer know them, a private copy of the module,
// and the diagnostics keys read back through the registry API. Nothing here
// comes from the module's own sources.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "tests/blackbox/addin_interfaces.h"
#include "tests/support/unique_handle.h"

namespace kestrane {

struct Host {
    const wchar_t* tag;
    CLSID clsid;
    const wchar_t* clsidText;
    const wchar_t* progId;
    const wchar_t* friendlyName;
    const wchar_t* assemblyFile;
    const wchar_t* typeName;
};

extern const Host kWord;
extern const Host kExcel;
extern const Host kPowerPoint;
inline const Host* const kHosts[] = {&kWord, &kExcel, &kPowerPoint};

// "x86" or "x64", from the build that made this program.
const wchar_t* ExpectedBitness();
// True when this process runs under Wine.
bool RunningUnderWine();
// A Windows path for a path of the build machine (Wine maps "/" to a drive).
std::wstring WindowsPath(const char* buildPath);
// The name of the running GoogleTest case, usable in a folder name.
std::wstring CurrentTestName();

// The module and its activation helper, copied as they ship into
// "<scratch>\<name> (copy)" for one test; a space in the folder's name, as
// under "Program Files", on purpose. The folder and everything in it are
// removed again at destruction.
class ModuleCopy {
public:
    explicit ModuleCopy(const std::wstring& name);
    ~ModuleCopy();
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    const std::wstring& Folder() const { return folder_; }
    std::wstring ModulePath() const { return folder_ + L"\\Kestrane.dll"; }
    std::wstring HelperPath() const { return folder_ + L"\\Kestrane.Activation.dll"; }
    std::wstring AssemblyPath(const Host& host) const { return folder_ + L"\\" + host.assemblyFile; }
    // A file under the host's assembly name that is no assembly at all.
    void PlacePlaceholderAssembly(const Host& host) const;

private:
    std::wstring folder_;
};

// Kestrane.dll loaded with LoadLibraryW and reached only through its two
// exports, found with GetProcAddress.
class LoadedModule {
public:
    explicit LoadedModule(const std::wstring& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Ready() const { return getClassObject_ != nullptr && canUnloadNow_ != nullptr; }
    HMODULE Handle() const { return module_; }
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const { return getClassObject_(clsid, iid, out); }
    HRESULT CanUnloadNow() const { return canUnloadNow_(); }
    // A factory for `host`, or null after a reported failure.
    ComPtr<IClassFactory> Factory(const Host& host) const;
    // A new add-in object for `host` on its primary face, or null after a reported failure.
    ComPtr<IDTExtensibility2> CreateAddin(const Host& host) const;

private:
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
    HMODULE module_ = nullptr;
    GetClassObjectFunction getClassObject_ = nullptr;
    CanUnloadNowFunction canUnloadNow_ = nullptr;
};

// The three classes registered for the module at `modulePath` below
// HKEY_LOCAL_MACHINE\Software\Classes in this process's own registry view,
// where Wine's class lookup reads them (for a 32-bit process that is
// Wow6432Node); removed again at destruction.
class ClassRegistration {
public:
    explicit ClassRegistration(const std::wstring& modulePath);
    ~ClassRegistration();
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;
};

// One line of a host's "RecentTrace": "<time> [STATUS] stage :: detail :: 0x...".
struct Step {
    std::wstring status;
    std::wstring stage;
    std::wstring detail;
    HRESULT hr = S_OK;
    bool operator==(const Step&) const = default;
};
void PrintTo(const Step& step, std::ostream* out);

// The diagnostics keys below HKEY_CURRENT_USER, spelt out as a support
// engineer would type them.
void EnableDiagnostics(const Host& host);
// Removes the host's trace; the switch stays as it is.
void ClearTrace(const Host& host);
// Removes the host's switch and trace.
void ResetDiagnostics(const Host& host);
std::vector<Step> TraceSteps(const Host& host);
// "STATUS stage" of each step, for comparing sequences at a glance.
std::vector<std::string> StageSequence(const Host& host);
std::optional<std::wstring> TraceValue(const Host& host, const wchar_t* name);
bool TraceKeyPresent(const Host& host);

// Switches diagnostics on for every host and clears their traces before a
// test and after it.
class TracedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A private copy of the module, loaded for one test, with diagnostics on.
class ModuleTest : public TracedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    const ModuleCopy& copy() const { return *copy_; }
    const LoadedModule& module() const { return *module_; }

private:
    std::unique_ptr<ModuleCopy> copy_;
    std::unique_ptr<LoadedModule> module_;
};

// For programs in which no test gets as far as starting a runtime: the
// runtime DLL staying out of the process shows that it is loaded on demand.
class RuntimeFreeModuleTest : public ModuleTest {
protected:
    void TearDown() override;
};

// Formats a result code as the trace prints it, for messages.
std::string CodeText(HRESULT hr);

}  // namespace kestrane
