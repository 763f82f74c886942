#pragma once
// Runs kestrane-diag commands in-process against a clean registry: the
// posix in-memory one or Windows' own (under Wine), and on Linux also the
// file-backed one that separate processes share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/registry_fixture.h"
#include "tests/tools/json_check.h"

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

class DiagTest : public RegistryTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool FileBacked() const { return GetParam() == Backend::RegistryFile; }
    // The registry file's bytes; empty when there is none or it is not in use.
    std::string RegistryFileBytes() const;

private:
    std::string directory_;
    std::string file_;
};

#define KESTRANE_DIAG_BACKENDS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::ValuesIn(TestBackends()), BackendName)
