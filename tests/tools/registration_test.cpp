// `register` and `unregister`: the per-user keys, the .reg file, and an
// unregister that leaves the registry exactly as it was before.

#include <fstream>
#include <iterator>

#include "diagnostics/trace_keys.h"
#include "platform/regedit_format.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

#ifndef _WIN32
#include "platform/posix/registry_file.h"
#include "platform/posix/registry_testing.h"
#endif

namespace {

const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}");
const WString kDocxAddin = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");

class RegistrationTest : public DiagTest {
protected:
    // Some of what a user's registry holds besides us.
    void PutNeighbours() {
        PutKey(WIDE("Software\\Classes\\CLSID"));
        PutString(WIDE("Software\\Classes\\Other.Addin\\CLSID"), nullptr, WIDE("{00000000-1111-2222-3333-444444444444}"));
        PutDword(WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Other.Addin"), WIDE("LoadBehavior"), 3);
        PutDword(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), 1);
    }
    std::string fake_ = FakeServerPath();
};
KESTRANE_DIAG_BACKENDS(RegistrationTest);

TEST_P(RegistrationTest, RegisterWritesThePerUserClassAndOfficeEntry) {
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ("", run.err);
    const WString dll = FromUtf8(fake_);
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane Word COM Add-in")), GetString(kDocxClass, nullptr));
    EXPECT_EQ(std::optional<WString>(dll), GetString(kDocxClass + WIDE("\\InprocServer32"), nullptr));
    EXPECT_EQ(std::optional<WString>(WIDE("Apartment")), GetString(kDocxClass + WIDE("\\InprocServer32"), WIDE("ThreadingModel")));
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane.DOCXCOM.Addin")), GetString(kDocxClass + WIDE("\\ProgID"), nullptr));
    EXPECT_EQ(std::optional<WString>(WIDE("{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}")),
              GetString(WIDE("Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID"), nullptr));
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane Word COM Add-in")), GetString(kDocxAddin, WIDE("FriendlyName")));
    EXPECT_TRUE(GetString(kDocxAddin, WIDE("Description")));
    auto loadBehavior = GetValue(kDocxAddin, WIDE("LoadBehavior"));
    ASSERT_TRUE(loadBehavior);
    EXPECT_EQ(DWORD{REG_DWORD}, loadBehavior->type);
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0}), loadBehavior->bytes);
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Microsoft\\Office\\Excel\\Addins\\Kestrane.XLSXCOM.Addin")));

    JsonNode result = ParseOutput(RunDiagCommand({"register", "PPTX", "--dll", fake_, "--json"}));
    EXPECT_EQ(fake_, result["dll"].text);
    EXPECT_EQ(8u, result["hosts"][0]["written"].items.size());
    EXPECT_TRUE(result["hosts"][0]["error"].IsNull());
    if (FileBacked()) {
        EXPECT_NE(std::string::npos,
                  RegistryFileBytes().find("[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{B9456A95-078A-4266-8F45-"
                                           "C12AD58A089D}\\InprocServer32]\r\n@=\""));
    }
}

TEST_P(RegistrationTest, UnregisterLeavesTheRegistryExactlyAsBeforeRegister) {
    // The shared folders every user's registry has stay, even when empty.
    for (const WChar* folder : {WIDE("Software\\Classes\\CLSID"), WIDE("Software\\Microsoft\\Office\\Word\\Addins"),
                                WIDE("Software\\Microsoft\\Office\\Excel\\Addins"),
                                WIDE("Software\\Microsoft\\Office\\PowerPoint\\Addins")})
        PutKey(folder);
    for (bool neighbours : {false, true}) {
        SCOPED_TRACE(neighbours ? "with other entries" : "with empty shared folders");
        if (neighbours) PutNeighbours();
        const std::string before = DumpRegistry();
        ASSERT_EQ(0, RunDiagCommand({"register", "--dll", fake_}).code);
        ASSERT_NE(before, DumpRegistry());
        DiagRun run = RunDiagCommand({"unregister", "--json"});
        EXPECT_EQ(0, run.code) << run.err;
        EXPECT_EQ(8.0, ParseOutput(run)["hosts"][2]["removedValues"].number);
        EXPECT_EQ(before, DumpRegistry());
        // Nothing left to remove.
        EXPECT_EQ("DOCX: removed 0 registration value(s)\n", RunDiagCommand({"unregister", "DOCX"}).out);
    }
}

TEST_P(RegistrationTest, UnregisterKeepsWhatOthersAddedToItsKeys) {
    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", fake_}).code);
    PutString(kDocxClass + WIDE("\\InprocServer32"), WIDE("CodeBase"), WIDE("file:///elsewhere"));
    PutDword(kDocxAddin, WIDE("CommandLineSafe"), 1);

    ASSERT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
    EXPECT_EQ(std::vector<WString>{WIDE("CodeBase")}, ListValueNames(kDocxClass + WIDE("\\InprocServer32")));
    EXPECT_TRUE(ListValueNames(kDocxClass).empty());
    EXPECT_FALSE(KeyPresent(kDocxClass + WIDE("\\ProgID")));
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Classes\\Kestrane.DOCXCOM.Addin")));
    EXPECT_EQ(std::vector<WString>{WIDE("CommandLineSafe")}, ListValueNames(kDocxAddin));
}

TEST_P(RegistrationTest, MissingDllIsRefusedAndNothingIsWritten) {
    ScratchFolder folder;
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"register", "--dll", folder.File("absent.dll")});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("kestrane-diag register: the COM server " + folder.File("absent.dll") +
                                              " does not exist"))
        << run.err;
    // Without --dll the server is looked for beside the program, where the tests have none.
    run = RunDiagCommand({"register", "DOCX"});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("does not exist (name it with --dll PATH)")) << run.err;
    EXPECT_EQ(before, DumpRegistry());
}

TEST_P(RegistrationTest, RegFileHoldsWhatRegisterWritesAndLeavesTheRegistryAlone) {
    ScratchFolder folder;
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"register", "all", "--dll", fake_, "--reg-file", folder.File("kestrane.reg")});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(before, DumpRegistry());

    std::ifstream in(folder.path() / "kestrane.reg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2)) << "regedit's UTF-16LE byte order mark";
    const auto sections = regedit::ParseRegText(regedit::DecodeRegFile(bytes));

    ASSERT_EQ(0, RunDiagCommand({"register", "all", "--dll", fake_}).code);
    size_t values = 0;
    for (const auto& section : sections) {
        const WString prefix = WIDE("HKEY_CURRENT_USER\\");
        ASSERT_EQ(0u, section.keyPath.rfind(prefix, 0)) << ToUtf8(section.keyPath);
        const WString keyPath = section.keyPath.substr(prefix.size());
        for (const auto& value : section.values) {
            SCOPED_TRACE(ToUtf8(keyPath + WIDE(" ") + value.name));
            auto stored = GetValue(keyPath, value.name.c_str());
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->type, value.type);
            EXPECT_EQ(stored->bytes, value.bytes);
            ++values;
        }
    }
    EXPECT_EQ(24u, values);
}

// A .reg file names a path the user chose, which may hold anything: another
// .reg, a document, or the registry file itself.
TEST_P(RegistrationTest, RegFileReplacesAnExistingFileOnlyWithForce) {
    ScratchFolder folder;
    const std::string target = folder.File("existing.reg");
    WriteFile(folder.path() / "existing.reg", "the user's own keys");
    const std::vector<std::string> base = {"register", "DOCX", "--dll", fake_, "--reg-file", target};

    DiagRun run = RunDiagCommand(base);
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("existing.reg exists; give --force to replace it")) << run.err;
    EXPECT_EQ("the user's own keys", ReadFile(folder.path() / "existing.reg"));

    std::vector<std::string> forced = base;
    forced.push_back("--force");
    run = RunDiagCommand(forced);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("\xFF\xFE", ReadFile(folder.path() / "existing.reg").substr(0, 2));
}

#ifndef _WIN32
TEST_P(RegistrationTest, RegFileNeverReplacesTheLiveRegistryFile) {
    if (!FileBacked()) GTEST_SKIP() << "only the file-backed registry has a file to protect";
    ASSERT_EQ(0, RunDiagCommand({"enable", "DOCX"}).code);
    const std::string live = getenv(posix_registry::kRegistryFileVariable);
    ScratchFolder folder;
    std::filesystem::create_symlink(live, folder.path() / "link.reg");
    const std::string before = RegistryFileBytes();
    for (const std::string& target : std::vector<std::string>{live, folder.File("link.reg")}) {
        SCOPED_TRACE(target);
        DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_, "--reg-file", target, "--force"});
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find("is the registry file this tool reads and writes")) << run.err;
        EXPECT_EQ(before, RegistryFileBytes()) << "the user's keys and the trace are kept";
    }
}
#endif

TEST_P(RegistrationTest, ModuleOfAnotherBitnessIsRegisteredWithAWarning) {
    ScratchFolder folder;
    WriteFile(folder.path() / "Kestrane.dll", PeImage(sizeof(void*) == 8 ? 0x014C : 0x8664, true));
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", folder.File("Kestrane.dll")});
    EXPECT_EQ(0, run.code);
    EXPECT_NE(std::string::npos, run.err.find(sizeof(void*) == 8 ? "is 32-bit and this tool is 64-bit"
                                                                   : "is 64-bit and this tool is 32-bit"))
        << run.err;
}

#ifndef _WIN32
TEST_P(RegistrationTest, RefusedWriteStopsNamesTheValueAndUnregisterCleansUp) {
    PutNeighbours();
    const std::string before = DumpRegistry();
    posix_registry::AddFault({posix_registry::Call::CreateKey, kDocxAddin, {}, {}, ERROR_ACCESS_DENIED});
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_});
    posix_registry::ClearFaults();
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos,
              run.err.find("could not write HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin "
                           "FriendlyName = REG_SZ \"Kestrane Word COM Add-in\": error 5 (access denied)"))
        << run.err;
    EXPECT_TRUE(GetString(kDocxClass + WIDE("\\InprocServer32"), nullptr)) << "the class keys come first";

    posix_registry::AddFault({posix_registry::Call::DeleteValue, {}, {}, {}, ERROR_ACCESS_DENIED});
    EXPECT_EQ(1, RunDiagCommand({"unregister", "DOCX"}).code);
    posix_registry::ClearFaults();
    EXPECT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
    EXPECT_EQ(before, DumpRegistry());
}
#endif

}  // namespace
