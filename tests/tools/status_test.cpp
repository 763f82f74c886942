// `status`: the switch, the latest step and its verdict, the registration and
// its file, Office's LoadBehavior and resiliency lists. It only reads.

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/unique_hkey.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/office/office_install.h"

#include <map>

namespace kestrane {

namespace {

// Paths here carry no hive. The helpers that write to them put them under HKCU, as the "HKCU" hive
// expected of the LoadBehavior entry shows.
const WString kWordAddinKey = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");
// No released Office bears the number 98.0, so a lookup by that version finds the key the test
// made.
const WString kWordResiliency = WIDE("Software\\Microsoft\\Office\\98.0\\Word\\Resiliency");

// The default value of this key names the server DLL. The path leaves out the hive, so the same
// text serves a per-user and a machine-wide registration. GuidToString has to supply the braces,
// since none are added here.
WString InprocServerKey(const AddinSpec& spec) {
    return WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(spec.clsid) + WIDE("\\InprocServer32");
}

// Writes a string under HKLM, for registrations that apply to the whole machine. A failed ASSERT
// leaves only this helper, not the test that called it, and it compiles only because the helper
// returns void.
void PutMachineString(const WString& keyPath, const WChar* name, const WString& text) {
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                             nullptr, key.put(), nullptr));
    // RegSetValueExW takes its size in bytes, not characters, so the text is turned into bytes
    // first and that vector's size is passed.
    auto bytes = TextBytes(text);
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key.get(), name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())));
}

// Tests reach the command through Status, directly or by way of StatusJson, so each run they make
// is also checked for writes. A test that called RunDiagCommand with "status" itself would lose
// that check.
class StatusTest : public DiagTest {
protected:
    // Runs status and checks that it changed nothing, in the registry or its file.
    DiagRun Status(std::vector<std::string> args) {
        // Both snapshots must be taken before the command runs and compared after it. The file's
        // bytes are compared besides the dump, so a rewrite that leaves the listed values equal
        // can still show.
        const std::string before = DumpRegistry();
        const std::string fileBefore = RegistryFileBytes();
        // The arguments are taken by value, so this changes only the local copy: a caller's
        // {"DOCX"} becomes "status DOCX".
        args.insert(args.begin(), "status");
        DiagRun run = RunDiagCommand(args);
        // Status exits with 0 even when it finds no registration or a failed step; such findings
        // belong in the output. This is EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(0, run.code) << run.err;
        EXPECT_EQ(before, DumpRegistry()) << "status wrote to the registry";
        EXPECT_EQ(fileBefore, RegistryFileBytes());
        return run;
    }
    // Naming one host leaves one entry, hence index 0. Each call runs the command again, so a node
    // fetched before a registry change does not show it; tests call this anew after every write.
    // The node is returned by value because the parsed document dies with the return statement.
    JsonNode StatusJson(const char* host) { return ParseOutput(Status({host, "--json"}))["hosts"][0]; }
};
KESTRANE_DIAG_BACKENDS(StatusTest);

TEST_P(StatusTest, NothingRecordedAndNothingRegistered) {
    DiagRun run = Status({"DOCX"});
    // The verdict says every step to take, in the text too.
    EXPECT_NE(std::string::npos,
              run.out.find("  verdict: The add-in is not registered for Word: no class "
                           "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F} under HKCU or HKLM Software\\Classes names a DLL. "
                           "Remedy: run `kestrane-diag register DOCX` (or install the MSI), then `kestrane-diag enable "
                           "DOCX`, start Word and run `kestrane-diag status DOCX` again.\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("class {44D7E739-2B37-4D6B-BB95-93D2BA784A2F}: not registered"));
    EXPECT_NE(std::string::npos, run.out.find("Kestrane.DOCXCOM.Addin: not present"));

    JsonNode host = StatusJson("DOCX");
    EXPECT_EQ("DOCX", host["host"].text);
    EXPECT_EQ("Word", host["app"].text);
    EXPECT_EQ("not_registered", host["verdict"]["state"].text);
    // The registration and the trace are judged apart: state says what is wrong overall,
    // traceState only that no step was recorded.
    EXPECT_EQ("not_traced", host["verdict"]["traceState"].text);
    EXPECT_FALSE(host["diagnostics"]["on"].flag);
    // Null marks an Enabled value that is absent. A stored DWORD 0 also gives on = false, but then
    // this field holds its text.
    EXPECT_TRUE(host["diagnostics"]["value"].IsNull());
    EXPECT_TRUE(host["registration"].IsNull());
    EXPECT_TRUE(host["latestStep"]["LastStage"].IsNull());
    EXPECT_FALSE(host["office"]["loadBehavior"][0]["keyExists"].flag);
    // A host without task panes has no control to report.
    EXPECT_FALSE(host.Has("taskPaneControl"));
    EXPECT_EQ(std::string::npos, run.out.find("task pane control"));
}

TEST_P(StatusTest, EveryHostByDefault) {
    JsonNode hosts = ParseOutput(Status({"--json"}))["hosts"];
    // ASSERT, because the lines below index three entries. Their order is part of what is checked.
    ASSERT_EQ(3u, hosts.items.size());
    EXPECT_EQ("DOCX", hosts[0]["host"].text);
    EXPECT_EQ("XLSX", hosts[1]["host"].text);
    EXPECT_EQ("PPTX", hosts[2]["host"].text);
    EXPECT_EQ("PowerPoint", hosts[2]["app"].text);
}

TEST_P(StatusTest, FailedStepGivesTheVerdictAndTheResultByName) {
    SetSwitch(DOCX_SPEC, true);
    // ERROR_FILE_NOT_FOUND is 2, and HRESULT_FROM_WIN32 puts it into the low word of 0x80070000,
    // which gives the 0x80070002 expected below in both outputs.
    TraceStep(DOCX_SPEC, WIDE("managed_load_missing_assembly"), WIDE("ERROR"), WIDE("/opt/x/KestraneDOCXCOM.dll"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), WIDE("Verify installer payload for this host folder."));

    // The tag is given in lower case on purpose: it must select the same host as "DOCX".
    DiagRun run = Status({"docx"});
    EXPECT_NE(std::string::npos,
              run.out.find("verdict: loading stopped at managed_load_missing_assembly: the managed add-in assembly is "
                           "missing beside the DLL"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): file not found)"));
    EXPECT_NE(std::string::npos, run.out.find("diagnostics: on (Enabled = REG_DWORD 0x00000001)"));
    EXPECT_NE(std::string::npos, run.out.find("Verify installer payload for this host folder."));

    JsonNode host = StatusJson("DOCX");
    EXPECT_EQ("failed", host["verdict"]["state"].text);
    EXPECT_EQ("managed_load_missing_assembly", host["latestStep"]["LastStage"].text);
    EXPECT_EQ("0x80070002", host["latestStep"]["LastHResult"].text);
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", host["latestStep"]["LastHResultName"].text);
    EXPECT_EQ("/opt/x/KestraneDOCXCOM.dll", host["latestStep"]["LastDetail"].text);
    // The other hosts recorded nothing.
    EXPECT_EQ("not_traced", StatusJson("XLSX")["verdict"]["traceState"].text);
}

// Only a whole "0x" and eight digits, as the shim writes it, is read as a
// code; anything else is shown as it is stored, and named nothing.
TEST_P(StatusTest, AStoredResultCodeIsReadOnlyWhenItIsWhole) {
    struct Case {
        const char* label;
        const WChar* stored;
        const char* shown;  // in the text output
        const char* name;   // LastHResultName, or null
    };
    // Length alone cannot tell the cases apart: "-0x7FFFFFF" and "0x8007000G" have ten characters,
    // just like "0x80070002". A lenient parser that accepts a sign would turn the former into
    // 0xF8000001, and one that stops at the first odd character would read the latter as
    // 0x8007000.
    const Case cases[] = {
        {"as the shim writes it", WIDE("0x80070002"), "0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
         "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
        {"a file that is no assembly", WIDE("0x8007000B"),
         "0x8007000B (COR_E_BADIMAGEFORMAT: not a valid assembly or module for this process", "COR_E_BADIMAGEFORMAT"},
        {"last digit not hexadecimal", WIDE("0x8007000G"), "    LastHResult                 0x8007000G\n", nullptr},
        {"a sign in front", WIDE("-0x7FFFFFF"), "    LastHResult                 -0x7FFFFFF\n", nullptr},
        {"one digit short", WIDE("0x8007000"), "    LastHResult                 0x8007000\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each round overwrites the same value, so the cases need no clean-up between them. No
        // stage is recorded; the code has to be shown without one.
        PutString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastHResult"), c.stored);
        EXPECT_NE(std::string::npos, Status({"DOCX"}).out.find(c.shown));
        JsonNode step = StatusJson("DOCX")["latestStep"];
        EXPECT_EQ(ToUtf8(c.stored), step["LastHResult"].text);
        // A null name must not reach EXPECT_EQ, since comparing a std::string with a null pointer
        // is undefined.
        if (c.name) EXPECT_EQ(c.name, step["LastHResultName"].text);
        else EXPECT_TRUE(step["LastHResultName"].IsNull()) << step["LastHResultName"].text;
    }
}

TEST_P(StatusTest, SwitchShowsItsStoredValueAndTheAddinsReading) {
    struct Case {
        const char* label;
        DWORD type;
        std::vector<uint8_t> bytes;
        bool on;
        const char* shown;
    };
    // The stored value and its reading are separate results. Binary 01 is shown byte for byte yet
    // counts as off, although its only byte is 1, while the text "yes" counts as on.
    const Case cases[] = {
        {"text yes", REG_SZ, TextBytes(WIDE("yes")), true, "REG_SZ \"yes\""},
        {"dword 0", REG_DWORD, {0, 0, 0, 0}, false, "REG_DWORD 0x00000000"},
        {"binary", REG_BINARY, {1}, false, "REG_BINARY 01 (1 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The type and the raw bytes are written as given, so a case can store a type other than
        // the usual DWORD.
        PutValue(GetDiagnosticsConfigSubKey(PPTX_SPEC), WIDE("Enabled"), c.type, c.bytes);
        JsonNode host = StatusJson("PPTX");
        EXPECT_EQ(c.on, host["diagnostics"]["on"].flag);
        EXPECT_EQ(c.shown, host["diagnostics"]["value"].text);
    }
}

TEST_P(StatusTest, RegisteredModuleIsCheckedOnDisk) {
    ScratchFolder install;
    const std::string module = install.File("Kestrane-module");
    // The module is copied into an empty folder of its own because its companion files are looked
    // for beside it. That lets the test begin without them and add them later.
    std::filesystem::copy_file(FakeServerPath(), module);
    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", module}).code);

    JsonNode registration = StatusJson("DOCX")["registration"];
    EXPECT_EQ("HKCU", registration["hive"].text);
    EXPECT_EQ(module, registration["file"].text);
    EXPECT_EQ("Apartment", registration["threadingModel"].text);
    EXPECT_TRUE(registration["fileExists"].flag);
#ifdef _WIN32
    EXPECT_EQ("PE", registration["format"].text);
#else
    EXPECT_EQ("ELF", registration["format"].text);
#endif
    // The module has the test's own bitness: a pointer of 8 bytes gives 64, one of 4 bytes gives
    // 32. The cast is there because JSON numbers are held as double.
    EXPECT_EQ(static_cast<double>(sizeof(void*) * 8), registration["bits"].number);
    EXPECT_TRUE(registration["isLibrary"].flag);
    EXPECT_TRUE(registration["matchesProcess"].flag);
    EXPECT_FALSE(registration["managedAssembly"]["exists"].flag);
    EXPECT_FALSE(registration["activationHelper"]["exists"].flag);

    // Plain text is enough for both companions, since only their presence is reported, not whether
    // they could be loaded.
    WriteFile(install.path() / "KestraneDOCXCOM.dll", "managed");
    WriteFile(install.path() / "Kestrane.Activation.dll", "helper");
    registration = StatusJson("DOCX")["registration"];
    EXPECT_TRUE(registration["managedAssembly"]["exists"].flag);
    EXPECT_TRUE(registration["activationHelper"]["exists"].flag);
    EXPECT_EQ(install.File("KestraneDOCXCOM.dll"), registration["managedAssembly"]["path"].text);

    DiagRun run = Status({"DOCX"});
    EXPECT_NE(std::string::npos, run.out.find(" library, matches this")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("KestraneDOCXCOM.dll: present"));
}

TEST_P(StatusTest, RegisteredFileThatIsMissingOrNoLibraryOfThisBitness) {
    ScratchFolder install;
    const bool is64 = sizeof(void*) == 8;
    // 0x8664 is the PE machine code for x64 and 0x014C the one for x86. In a 64-bit test this file
    // is an x86 library, while program.exe is x64 but no library, so each fails to match for one
    // reason alone.
    WriteFile(install.path() / "other-bitness.dll", PeImage(is64 ? 0x014C : 0x8664, true));
    WriteFile(install.path() / "program.exe", PeImage(is64 ? 0x8664 : 0x014C, false));
    WriteFile(install.path() / "notes.txt", "not a module");
    struct Case {
        const char* file;
        bool exists;
        const char* format;
        bool isLibrary;
        const char* text;
    };
    const Case cases[] = {
        {"missing.dll", false, nullptr, false, ": missing"},
        {"other-bitness.dll", true, "PE", true, "library, does not match this"},
        {"program.exe", true, "PE", false, "executable, does not match this"},
        {"notes.txt", true, "unknown", false, "exists, not a PE or ELF module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PutString(InprocServerKey(DOCX_SPEC), nullptr, FromUtf8(install.File(c.file)));
        JsonNode registration = StatusJson("DOCX")["registration"];
        EXPECT_EQ(c.exists, registration["fileExists"].flag);
        // A missing file has no format, so its null in the table is compared as empty text.
        EXPECT_EQ(c.format ? c.format : "", registration["format"].text);
        EXPECT_EQ(c.isLibrary, registration["isLibrary"].flag);
        // False in all four cases, each for its own reason: no file, wrong bitness, not a library,
        // not a module.
        EXPECT_FALSE(registration["matchesProcess"].flag);
        EXPECT_NE(std::string::npos, Status({"DOCX"}).out.find(c.text));
    }
}

TEST_P(StatusTest, MachineWideRegistrationCountsWhenThereIsNoPerUserOne) {
    PutMachineString(InprocServerKey(XLSX_SPEC), WIDE(""), WIDE("C:\\Program Files\\Kestrane\\Kestrane.dll"));
    JsonNode registration = StatusJson("XLSX")["registration"];
    EXPECT_EQ("HKLM", registration["hive"].text);
    EXPECT_EQ("C:\\Program Files\\Kestrane\\Kestrane.dll", registration["file"].text);

    // The HKLM entry stays in place, so the change to HKCU below shows that the per-user
    // registration wins, as it does for COM itself.
    PutString(InprocServerKey(XLSX_SPEC), nullptr, WIDE("C:\\Users\\u\\Kestrane\\Kestrane.dll"));
    registration = StatusJson("XLSX")["registration"];
    EXPECT_EQ("HKCU", registration["hive"].text);
    EXPECT_EQ("C:\\Users\\u\\Kestrane\\Kestrane.dll", registration["file"].text);
}

TEST_P(StatusTest, LoadBehaviorIsExplained) {
    struct Case {
        DWORD value;
        const char* meaning;
    };
    // The values are bit sums: 1 is connected, 2 load at startup, 8 load on demand, 16 load the
    // first time. So 3 is 2 + 1 and 9 is 8 + 1. 5 would need a bit 4 that has no meaning here, so
    // the number is reported and its meaning is null.
    const Case cases[] = {
        {0, "disconnected: not loaded"},
        {1, "connected: loaded"},
        {2, "load at startup, but not loaded: Office stopped loading it, usually after a failure"},
        {3, "load at startup, loaded"},
        {8, "load on demand, not loaded: Office stopped loading it, usually after a failed on-demand load"},
        {9, "load on demand, loaded"},
        {16, "load the first time, then on demand"},
        {5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        PutDword(kWordAddinKey, WIDE("LoadBehavior"), c.value);
        JsonNode entry = StatusJson("DOCX")["office"]["loadBehavior"][0];
        EXPECT_EQ("HKCU", entry["hive"].text);
        EXPECT_EQ(static_cast<double>(c.value), entry["value"].number);
        if (c.meaning) {
            EXPECT_EQ(c.meaning, entry["meaning"].text);
        } else {
            EXPECT_TRUE(entry["meaning"].IsNull());
        }
    }
    // The loop ends with 5 stored, so 2 has to be written again before the text output is checked.
    PutDword(kWordAddinKey, WIDE("LoadBehavior"), 2);
    EXPECT_NE(std::string::npos, Status({"DOCX"}).out.find("LoadBehavior 2 (load at startup, but not loaded"));
}

TEST_P(StatusTest, OfficesResiliencyListsAreSearchedForTheAddin) {
    // DisabledItems holds binary records: type, the byte lengths of the path
    // and the name, then both in UTF-16LE; Office writes the path lower-case.
    PutString(InprocServerKey(DOCX_SPEC), nullptr, WIDE("C:\\Users\\U\\Kestrane\\Kestrane.dll"));
    // The record's path differs in case from the registered one, so this entry is recognised only
    // if the comparison ignores case.
    PutValue(kWordResiliency + WIDE("\\DisabledItems"), WIDE("1A2B3C"), REG_BINARY,
             DisabledItemBytes(1, WIDE("c:\\users\\u\\kestrane\\kestrane.dll"), WIDE("Kestrane Word COM Add-in")));
    // mscoree.dll is the .NET runtime's shared entry point, which many managed add-ins have as
    // their server. An entry for it may concern any of them, so it is flagged apart and not
    // counted as naming this add-in.
    PutValue(kWordResiliency + WIDE("\\DisabledItems"), WIDE("Managed"), REG_BINARY,
             DisabledItemBytes(1, WIDE("c:\\windows\\system32\\mscoree.dll"), WIDE("Other managed add-in")));
    PutValue(kWordResiliency + WIDE("\\DisabledItems"), WIDE("Other"), REG_BINARY,
             DisabledItemBytes(1, WIDE("c:\\other\\other.dll"), WIDE("Other.Addin")));
    // Only the header's lengths are off: not trusted, though it names us.
    std::vector<uint8_t> odd = DisabledItemBytes(1, WIDE("c:\\kestrane\\kestrane.dll"), WIDE("x"));
    // Byte 4 is the low byte of the path length, after the four-byte type. The path has 24
    // characters, 48 bytes in UTF-16 or 50 with a terminator, but the header now claims 64.
    odd[4] = 0x40;
    PutValue(kWordResiliency + WIDE("\\DisabledItems"), WIDE("Odd"), REG_BINARY, odd);
    // This list is keyed by the add-in's ProgID, unlike DisabledItems, whose records carry a path.
    PutDword(kWordResiliency + WIDE("\\DoNotDisableAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
    PutDword(WIDE("Software\\Microsoft\\Office\\98.0\\Common"), WIDE("Unrelated"), 1);
    PutDword(kWordAddinKey, WIDE("LoadBehavior"), 3);  // Office\Word is no version

    // This local copy has to outlive the pointers in found and listed, which point into it.
    JsonNode versions = StatusJson("DOCX")["office"]["versions"];
    const JsonNode* found = nullptr;
    for (const auto& version : versions.items) {
        EXPECT_NE("Word", version["version"].text);
        if (version["version"].text == "98.0") found = &version;
    }
    ASSERT_NE(nullptr, found) << "the 98.0 version key was not listed";
    // All four records count, but only three are listed: the one for other.dll has nothing to do
    // with this add-in.
    EXPECT_EQ(4.0, (*found)["disabledItemCount"].number);
    std::map<std::string, const JsonNode*> listed;
    for (const auto& item : (*found)["disabledItems"].items) listed[item["name"].text] = &item;
    ASSERT_EQ(3u, listed.size()) << "the other add-in's entry is counted, not listed";
    // Indexing a map with a missing name inserts a null pointer, which the checks below would
    // dereference, so all three names are asserted first.
    ASSERT_TRUE(listed.count("1A2B3C") && listed.count("Managed") && listed.count("Odd"));
    EXPECT_TRUE((*listed["1A2B3C"])["namesAddin"].flag);
    EXPECT_EQ("c:\\users\\u\\kestrane\\kestrane.dll", (*listed["1A2B3C"])["path"].text);
    EXPECT_EQ("Kestrane Word COM Add-in", (*listed["1A2B3C"])["friendlyName"].text);
    EXPECT_EQ("add-in", (*listed["1A2B3C"])["typeName"].text);
    EXPECT_TRUE((*listed["Managed"])["namesMscoree"].flag);
    EXPECT_FALSE((*listed["Managed"])["namesAddin"].flag);
    // The record cannot be split into path and name, yet the add-in's name still turns up in its
    // bytes. That counts as a mention, never as proof that Office disabled it.
    EXPECT_FALSE((*listed["Odd"])["readable"].flag);
    EXPECT_TRUE((*listed["Odd"])["mentionsAddin"].flag);
    EXPECT_FALSE((*listed["Odd"])["namesAddin"].flag);
    EXPECT_EQ(1.0, (*found)["doNotDisable"].number);
    EXPECT_EQ("boot load: kept enabled although it loaded slowly at startup", (*found)["doNotDisableReason"].text);
    // The count is 1, not 3: only the record that names the add-in's own path makes the verdict
    // DISABLED, not the mscoree or the unreadable one.
    EXPECT_NE(std::string::npos, Status({"DOCX"}).out.find("98.0: DISABLED by Office (DisabledItems holds it in 1"));

    // Excel has no resiliency entries of its own.
    const JsonNode excel = StatusJson("XLSX");
    // The loop runs over a named node because a temporary inside the range expression could be
    // destroyed before the first round.
    for (const auto& version : excel["office"]["versions"].items) {
        EXPECT_TRUE(version["disabledItems"].items.empty());
        EXPECT_TRUE(version["doNotDisable"].IsNull());
    }
}

// Office's program is looked up by the host's application, never by its tag:
// another product's definition names its tags as it likes.
TEST(OfficeProgramTest, AppPathsNamesTheApplicationsProgramWhateverTheTag) {
    struct Case {
        const WChar* tag;
        const AddinSpec& like;
        const WChar* program;
    };
    // The last case is the sharpest: a PowerPoint host tagged "DOCX" must still give POWERPNT.EXE,
    // where a lookup by tag would give WINWORD.EXE.
    const Case cases[] = {
        {WIDE("NOTES"), DOCX_SPEC, WIDE("WINWORD.EXE")},
        {WIDE("SHEETS"), XLSX_SPEC, WIDE("EXCEL.EXE")},
        {WIDE("DOCX"), PPTX_SPEC, WIDE("POWERPNT.EXE")},
    };
    for (const Case& c : cases) {
        // The spec is copied before it is given another tag, so the shared definition stays as it
        // is for other tests.
        AddinSpec host = c.like;
        host.hostTag = c.tag;
        EXPECT_EQ(WString(WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\")) + c.program,
                  diag::AppPathsKey(host))
            << ToUtf8(c.tag);
    }
}

}  // namespace

}  // namespace kestrane
