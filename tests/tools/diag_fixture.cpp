#include "tests/tools/diag_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostics/trace_text.h"
#include "platform/unique_hkey.h"
#include "hosts/host_table.h"
#include "tools/kestrane-diag/diag.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/registry_file.h"
#endif

namespace {

const AddinSpec* const kSpecs[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};
const WChar* const kApps[] = {WIDE("Word"), WIDE("Excel"), WIDE("PowerPoint")};

std::vector<WString> Enumerate(HKEY key, bool subkeys) {
    std::vector<WString> names;
    for (DWORD index = 0;; ++index) {
        WChar name[1024];
        DWORD chars = 1024;
        LSTATUS status = subkeys ? RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr)
                                 : RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    return names;
}

void DumpKey(HKEY root, const WString& path, std::string& out) {
    UniqueHKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    // Appended piece by piece: gcc 12 at -O3 takes "[" + text for an
    // overlapping copy (-Wrestrict).
    out += '[';
    out += ToUtf8(path);
    out += "]\n";
    for (const auto& name : Enumerate(key.get(), false)) {
        DWORD type = 0, size = 0;
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
        std::vector<uint8_t> bytes(size);
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, bytes.data(), &size);
        out += "  \"" + ToUtf8(name) + "\" type " + std::to_string(type) + ":";
        for (size_t i = 0; i < size; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            out += hex;
        }
        out += "\n";
    }
    for (const auto& name : Enumerate(key.get(), true)) DumpKey(root, path.empty() ? name : path + WIDE("\\") + name, out);
}

// Deletes what the commands and the tests write outside Software\Kestrane.
void DeleteCommandKeys() {
    for (size_t i = 0; i < 3; ++i) {
        const WString clsid = GuidToString(kSpecs[i]->clsid);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, (WString(WIDE("Software\\Classes\\CLSID\\")) + clsid).c_str());
            RegDeleteTreeW(root, (WString(WIDE("Software\\Microsoft\\Office\\")) + kApps[i] + WIDE("\\Addins\\") +
                                  kSpecs[i]->progId).c_str());
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, (WString(WIDE("Software\\Classes\\")) + kSpecs[i]->progId).c_str());
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Microsoft\\Office\\98.0"));
    RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Classes\\Other.Addin"));
}

std::string ProgramFolder() {
    WChar buffer[1024] = {};
    DWORD copied = GetModuleFileNameW(nullptr, buffer, 1024);
    WString path(buffer, copied);
    return ToUtf8(path.substr(0, path.find_last_of(WIDE("\\/"))));
}

std::string BesideProgram(const char* file) {
#ifdef _WIN32
    return ProgramFolder() + "\\" + file;
#else
    return ProgramFolder() + "/" + file;
#endif
}

}  // namespace

std::vector<Backend> TestBackends() {
#ifdef _WIN32
    return {Backend::Registry};
#else
    return {Backend::Registry, Backend::RegistryFile};
#endif
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Registry ? "Registry" : "RegistryFile";
}

DiagRun RunDiagCommand(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    DiagRun run;
    run.code = diag::RunDiag(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string DumpRegistry() {
    std::string out;
#ifdef _WIN32
    for (const WChar* root : {WIDE("Software\\Kestrane"), WIDE("Software\\Classes"), WIDE("Software\\Microsoft\\Office")})
        DumpKey(HKEY_CURRENT_USER, root, out);
    DumpKey(HKEY_LOCAL_MACHINE, WIDE("Software\\Microsoft\\Office"), out);
#else
    DumpKey(HKEY_CURRENT_USER, WString(), out);
    out += "== HKLM\n";
    DumpKey(HKEY_LOCAL_MACHINE, WString(), out);
#endif
    return out;
}

JsonNode ParseOutput(const DiagRun& run) {
    std::string error;
    auto node = ParseJson(run.out, error);
    EXPECT_TRUE(node) << "not JSON (" << error << "):\n" << run.out;
    return node.value_or(JsonNode{});
}

std::string FakeServerPath() { return BesideProgram(KESTRANE_FAKE_SERVER_FILE); }
std::string NoExportsModulePath() { return BesideProgram(KESTRANE_NO_EXPORTS_FILE); }
#ifdef _WIN32
std::string VersionedModulePath() { return BesideProgram(KESTRANE_VERSIONED_MODULE_FILE); }
std::string SignedModulePath() { return BesideProgram(KESTRANE_SIGNED_MODULE_FILE); }
#endif
std::string TestProgramPath() {
    WChar buffer[1024] = {};
    DWORD copied = GetModuleFileNameW(nullptr, buffer, 1024);
    return ToUtf8(WStringView(buffer, copied));
}

void DiagTest::SetUp() {
#ifndef _WIN32
    if (FileBacked()) {
        char pattern[] = "/tmp/kestrane-diag-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory_ = pattern;
        file_ = directory_ + "/hkcu.reg";
        setenv(posix_registry::kRegistryFileVariable, file_.c_str(), 1);
    }
#endif
    RegistryTest::SetUp();
    DeleteCommandKeys();
}

void DiagTest::TearDown() {
    DeleteCommandKeys();
    RegistryTest::TearDown();
#ifndef _WIN32
    if (FileBacked()) {
        unsetenv(posix_registry::kRegistryFileVariable);
        for (const char* suffix : {"", ".lock", ".tmp"}) unlink((file_ + suffix).c_str());
        rmdir(directory_.c_str());
    }
#endif
}

std::string DiagTest::RegistryFileBytes() const {
    if (file_.empty()) return {};
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
