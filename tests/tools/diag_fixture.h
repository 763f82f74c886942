#pragma once
// Runs kestrane-diag commands in-process against a clean registry: the
// posix in-memory one or Windows' own (under Wine), and on Linux also the
// file-backed one that separate processes share.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/registry_fixture.h"
#include "tests/tools/json_check.h"

namespace kestrane {

enum class Backend { Registry, RegistryFile };

std::vector<Backend> TestBackends();
std::string BackendName(const ::testing::TestParamInfo<Backend>& info);

struct DiagRun {
    int code = -1;
    std::string out;
    std::string err;
};

DiagRun RunDiagCommand(const std::vector<std::string>& args);

// Every key and value below the roots the commands touch, as text: all of
// both hives on the posix registry; the Kestrane, class and Office subtrees
// on Windows, whose registry holds much else.
std::string DumpRegistry();

// The parsed output of a --json run; a failure of the test when it does not parse.
JsonNode ParseOutput(const DiagRun& run);

// The one entry of the "hosts" list of a --json run for one host; a failure
// of the test when there is not exactly one.
JsonNode HostEntry(const DiagRun& run);

// Where the fake COM server and the module without exports lie (beside the
// test program), and a file that is not a module at all.
std::string FakeServerPath();
std::string NoExportsModulePath();
std::string TestProgramPath();
#ifdef _WIN32
// A DLL with a version resource (7.6.5.4) built by windres, and a copy signed
// with a throwaway certificate at build time.
std::string VersionedModulePath();
std::string SignedModulePath();
#endif

// A key and everything below it in one view of the registry, taken away by
// Save and put back exactly by Restore: the machine-wide keys the tests
// write under Wine belong to the prefix, which later suites share.
class SavedTree {
public:
    SavedTree(HKEY root, WString keyPath, REGSAM view) : root_(root), keyPath_(std::move(keyPath)), view_(view) {}
    void Save();     // remembers the tree, then deletes it
    void Restore();  // deletes what is there now and writes the remembered tree back

    struct Node {
        std::vector<std::pair<WString, RawValue>> values;
        std::vector<std::pair<WString, Node>> subkeys;
    };

private:
    HKEY root_;
    WString keyPath_;
    REGSAM view_;
    std::optional<Node> saved_;
};

// One machine-wide value, saved and put back exactly by Restore: for keys
// that the prefix's own processes live by, which are never deleted whole.
class SavedValue {
public:
    SavedValue(WString keyPath, const WChar* name) : keyPath_(std::move(keyPath)), name_(name) {}
    void Save();     // remembers the value
    void Restore();  // writes it back, or deletes what stands there when there was none

private:
    WString keyPath_;
    const WChar* name_;
    std::optional<RawValue> saved_;
};

// Writes a value below HKEY_LOCAL_MACHINE (creating the key), in `view`
// (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY).
void PutMachineValue(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes,
                     REGSAM view = 0);
void PutMachineDword(const WString& keyPath, const WChar* name, DWORD value, REGSAM view = 0);
void PutMachineText(const WString& keyPath, const WChar* name, WStringView text, REGSAM view = 0);

// The release the fixture gives every test: .NET Framework 4.8.1.
inline constexpr DWORD kHealthyDotNetRelease = 533320;
inline const WString kDotNetKey = WIDE("Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");

// The fixture's body for any parameter type: the backend comes from the subclass.
class DiagFixture : public RegistryTest {
protected:
    // Each test starts on a healthy machine: .NET Framework 4.8.1 on a
    // Windows that takes it, and no Office keys, policies or binding log
    // switches of anyone else's.
    void SetUpBackend(Backend backend);
    void TearDownBackend();

    bool FileBacked() const { return backend_ == Backend::RegistryFile; }
    // The registry file's bytes; empty when there is none or it is not in use.
    std::string RegistryFileBytes() const;
    // The registry file's path; empty when it is not in use.
    const std::string& RegistryFilePath() const { return file_; }

private:
    Backend backend_ = Backend::Registry;
    std::string directory_;
    std::string file_;
    std::vector<SavedTree> machineTrees_;
    std::vector<SavedValue> machineValues_;
};

inline const WString kWindowsVersionKey = WIDE("Software\\Microsoft\\Windows NT\\CurrentVersion");

class DiagTest : public DiagFixture, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { SetUpBackend(GetParam()); }
    void TearDown() override { TearDownBackend(); }
};

#define KESTRANE_DIAG_BACKENDS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::ValuesIn(TestBackends()), BackendName)

}  // namespace kestrane
