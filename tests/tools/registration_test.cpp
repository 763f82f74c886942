// `register` and `unregister`: the per-user keys, the .reg file, and an
// unregister that leaves the registry exactly as it was before.

#include <fstream>
#include <iterator>

#include "diagnostics/trace_keys.h"
#include "platform/regedit_format.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

#ifndef _WIN32
#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// One percent sign anywhere is enough. The round-trip test uses this to pick the type it expects:
// `C:\Users\%USERNAME%\...` must be stored as REG_EXPAND_SZ, `C:\Program Files (x86)\...` as
// REG_SZ.
bool HoldsVariable(const WString& path) { return path.find(WIDE('%')) != WString::npos; }

// Key paths here are relative to HKEY_CURRENT_USER, as the registry helpers take them. Tests that
// look inside a .reg file add the hive name themselves, or strip it.
const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}");
const WString kDocxAddin = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");

// Several tests take a DumpRegistry() text before a command and compare it afterwards, so an
// extra, missing or altered entry shows up without being named in the test. FileBacked() tells a
// test whether the current backend keeps its registry in a file.
class RegistrationTest : public DiagTest {
protected:
    // Some of what a user's registry holds besides us.
    void PutNeighbours() {
        PutKey(WIDE("Software\\Classes\\CLSID"));
        PutString(WIDE("Software\\Classes\\Other.Addin\\CLSID"), nullptr,
                  WIDE("{00000000-1111-2222-3333-444444444444}"));
        PutDword(WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Other.Addin"), WIDE("LoadBehavior"), 3);
        // This switch lives under the product's own diagnostics key, not among the registration
        // keys, so unregister has to leave it standing too.
        PutDword(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), 1);
    }
    // Passed as --dll wherever the file has to exist: without --reg-file, register refuses a path
    // that has no file behind it.
    std::string fake_ = FakeServerPath();
};
KESTRANE_DIAG_BACKENDS(RegistrationTest);

TEST_P(RegistrationTest, RegisterWritesThePerUserClassAndOfficeEntry) {
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ("", run.err);
    const WString dll = FromUtf8(fake_);
    // A null value name reads the default value of the key. The same convention holds for the
    // other GetString and GetValue calls in these tests.
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane Word COM Add-in")), GetString(kDocxClass, nullptr));
    EXPECT_EQ(std::optional<WString>(dll), GetString(kDocxClass + WIDE("\\InprocServer32"), nullptr));
    EXPECT_EQ(std::optional<WString>(WIDE("Apartment")),
              GetString(kDocxClass + WIDE("\\InprocServer32"), WIDE("ThreadingModel")));
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane.DOCXCOM.Addin")),
              GetString(kDocxClass + WIDE("\\ProgID"), nullptr));
    // The class names its ProgID and the ProgID key names the class again, so both directions of
    // the lookup are checked.
    EXPECT_EQ(std::optional<WString>(WIDE("{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}")),
              GetString(WIDE("Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID"), nullptr));
    EXPECT_EQ(std::optional<WString>(WIDE("Kestrane Word COM Add-in")), GetString(kDocxAddin, WIDE("FriendlyName")));
    EXPECT_TRUE(GetString(kDocxAddin, WIDE("Description")));
    // GetValue gives the raw type and bytes, which GetString would hide. The number 3 as a
    // little-endian DWORD is the byte sequence 3, 0, 0, 0.
    auto loadBehavior = GetValue(kDocxAddin, WIDE("LoadBehavior"));
    ASSERT_TRUE(loadBehavior);
    EXPECT_EQ(DWORD{REG_DWORD}, loadBehavior->type);
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0}), loadBehavior->bytes);
    // The command named DOCX alone, so the entry of another host must not appear.
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Microsoft\\Office\\Excel\\Addins\\Kestrane.XLSXCOM.Addin")));

    JsonNode result = ParseOutput(RunDiagCommand({"register", "PPTX", "--dll", fake_, "--json"}));
    EXPECT_EQ(fake_, result["dll"].text);
    // The eight are the values checked above for DOCX: the defaults of the class, InprocServer32,
    // ProgID and the ProgID's CLSID key, then ThreadingModel, FriendlyName, Description and
    // LoadBehavior. A value added to or dropped from a registration changes this count, the 8 and
    // 7 in the tests below, and the 24 in the .reg test.
    EXPECT_EQ(8u, result["hosts"][0]["written"].items.size());
    EXPECT_TRUE(result["hosts"][0]["error"].IsNull());
    // Here the stored file itself is searched. The pattern runs from the section header across the
    // line break to `@=`, so the DLL path must be the first value under InprocServer32.
    if (FileBacked()) {
        EXPECT_NE(std::string::npos,
                  RegistryFileBytes().find("[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{B9456A95-078A-4266-8F45-"
                                           "C12AD58A089D}\\InprocServer32]\r\n@=\""));
    }
}

// Registering again says so and writes nothing; a value changed since is
// put back, and only it.
TEST_P(RegistrationTest, ASecondRegisterSaysTheValuesAreUnchanged) {
    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", fake_}).code);
    // Both later comparisons use this snapshot: the repeated register must not alter it, and the
    // repair must lead back to it.
    const std::string registered = DumpRegistry();

    DiagRun again = RunDiagCommand({"register", "DOCX", "--dll", fake_});
    EXPECT_EQ(0, again.code) << again.err;
    EXPECT_EQ("DOCX: already registered: " + fake_ + " for the current user, 8 value(s) unchanged\n", again.out);
    EXPECT_EQ(registered, DumpRegistry());

    // LoadBehavior goes from 3 to 2, so one of the eight values differs. The next register must
    // report 1 written and 7 unchanged.
    PutDword(kDocxAddin, WIDE("LoadBehavior"), 2);
    JsonNode mended = ParseOutput(RunDiagCommand({"register", "DOCX", "--dll", fake_, "--json"}));
    // This has to be an ASSERT, because the next line reads element 0 of the list.
    ASSERT_EQ(1u, mended["hosts"][0]["written"].items.size());
    EXPECT_EQ("LoadBehavior", mended["hosts"][0]["written"][0]["name"].text);
    EXPECT_EQ(7u, mended["hosts"][0]["unchanged"].items.size());
    EXPECT_EQ(registered, DumpRegistry());
}

TEST_P(RegistrationTest, UnregisterLeavesTheRegistryExactlyAsBeforeRegister) {
    // The shared folders every user's registry has stay, even when empty.
    for (const WChar* folder :
         {WIDE("Software\\Classes\\CLSID"), WIDE("Software\\Microsoft\\Office\\Word\\Addins"),
          WIDE("Software\\Microsoft\\Office\\Excel\\Addins"), WIDE("Software\\Microsoft\\Office\\PowerPoint\\Addins")})
        PutKey(folder);
    // Both passes work on the same registry. The second starts from what the first unregister left
    // behind, then adds the neighbours and takes a new snapshot.
    for (bool neighbours : {false, true}) {
        SCOPED_TRACE(neighbours ? "with other entries" : "with empty shared folders");
        if (neighbours) PutNeighbours();
        const std::string before = DumpRegistry();
        ASSERT_EQ(0, RunDiagCommand({"register", "--dll", fake_}).code);
        // Without this check the test would also pass if register wrote nothing at all, since the
        // registry would then trivially equal its earlier state.
        ASSERT_NE(before, DumpRegistry());
        DiagRun run = RunDiagCommand({"unregister", "--json"});
        EXPECT_EQ(0, run.code) << run.err;
        // No host was named, so the command covers the three hosts and index 2 is the last of
        // them. Its 8 removed values match the 8 that register writes for a host. JSON numbers are
        // read as doubles, hence 8.0.
        EXPECT_EQ(8.0, ParseOutput(run)["hosts"][2]["removedValues"].number);
        EXPECT_EQ(before, DumpRegistry());
        // Nothing left to remove.
        EXPECT_EQ("DOCX: removed 0 registration value(s)\n", RunDiagCommand({"unregister", "DOCX"}).out);
    }
}

// Unregister takes away its own values by name and then the keys that are left empty. One foreign
// value is planted in a class key and one in the Office entry; each must survive together with the
// key that holds it.
TEST_P(RegistrationTest, UnregisterKeepsWhatOthersAddedToItsKeys) {
    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", fake_}).code);
    PutString(kDocxClass + WIDE("\\InprocServer32"), WIDE("CodeBase"), WIDE("file:///elsewhere"));
    PutDword(kDocxAddin, WIDE("CommandLineSafe"), 1);

    ASSERT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
    EXPECT_EQ(std::vector<WString>{WIDE("CodeBase")}, ListValueNames(kDocxClass + WIDE("\\InprocServer32")));
    // The class key has to stay as the parent of InprocServer32, which still holds CodeBase, but
    // its own default value must be gone.
    EXPECT_TRUE(ListValueNames(kDocxClass).empty());
    // Nobody added anything to these two keys, so they must disappear entirely.
    EXPECT_FALSE(KeyPresent(kDocxClass + WIDE("\\ProgID")));
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Classes\\Kestrane.DOCXCOM.Addin")));
    EXPECT_EQ(std::vector<WString>{WIDE("CommandLineSafe")}, ListValueNames(kDocxAddin));
}

TEST_P(RegistrationTest, MissingDllIsRefusedAndNothingIsWritten) {
    ScratchFolder folder;
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"register", "--dll", folder.File("absent.dll")});
    // Exit code 1 stands for a command that was understood but could not be carried out.
    // Contradictory arguments give 2, as the --dll with --install-dir check further down shows.
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos,
              run.err.find("kestrane-diag register: the COM server " + folder.File("absent.dll") + " does not exist"))
        << run.err;
    // Without --dll the server is looked for beside the program, where the tests have none.
    run = RunDiagCommand({"register", "DOCX"});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("does not exist (name it with --dll PATH)")) << run.err;
    // One comparison covers both refused runs, since the snapshot was taken before the first.
    EXPECT_EQ(before, DumpRegistry());
}

// The .reg is written first and the registry must stay as it was. Only then does a real register
// run, and each value parsed from the file is looked up in the registry by key and name and
// compared by type and bytes.
TEST_P(RegistrationTest, RegFileHoldsWhatRegisterWritesAndLeavesTheRegistryAlone) {
    ScratchFolder folder;
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"register", "all", "--dll", fake_, "--reg-file", folder.File("kestrane.reg")});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(before, DumpRegistry());

    std::ifstream in(folder.path() / "kestrane.reg", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is asserted first, so that the byte order mark is not looked for in a missing or
    // empty file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2)) << "regedit's UTF-16LE byte order mark";
    const auto sections = regedit::ParseRegText(regedit::DecodeRegFile(bytes));

    ASSERT_EQ(0, RunDiagCommand({"register", "all", "--dll", fake_}).code);
    size_t values = 0;
    for (const auto& section : sections) {
        const WString prefix = WIDE("HKEY_CURRENT_USER\\");
        // With a start position of 0, rfind can match only at the beginning, so 0 means that the
        // key path starts with the hive name. The prefix is then cut off, because GetValue expects
        // the path below it.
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
    // Three hosts with eight values each make 24. The loop alone would accept a file that lacks
    // values, or one with no sections at all; this count rules that out.
    EXPECT_EQ(24u, values);
}

// A .reg file names a path the user chose, which may hold anything: another
// .reg, a document, or the registry file itself.
TEST_P(RegistrationTest, RegFileReplacesAnExistingFileOnlyWithForce) {
    ScratchFolder folder;
    const std::string target = folder.File("existing.reg");
    WriteFile(folder.path() / "existing.reg", "the user's own keys");
    // The two runs share these arguments and differ in --force alone, so the flag must be what
    // decides between refusal and replacement.
    const std::vector<std::string> base = {"register", "DOCX", "--dll", fake_, "--reg-file", target};

    DiagRun run = RunDiagCommand(base);
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("existing.reg exists; give --force to replace it")) << run.err;
    // The refusal must come before the target is opened for writing, or the old text would already
    // be cut off.
    EXPECT_EQ("the user's own keys", ReadFile(folder.path() / "existing.reg"));

    std::vector<std::string> forced = base;
    forced.push_back("--force");
    run = RunDiagCommand(forced);
    EXPECT_EQ(0, run.code) << run.err;
    // A file that starts with the UTF-16LE mark is the new .reg, as the old text was plain ASCII.
    EXPECT_EQ("\xFF\xFE", ReadFile(folder.path() / "existing.reg").substr(0, 2));
}

// A link planted at the .reg's name is replaced, never written through.
TEST_P(RegistrationTest, RegFileReplacesALinkAndLeavesItsTargetAlone) {
    ScratchFolder folder, elsewhere;
    const std::filesystem::path victim = elsewhere.path() / "victim.txt";
    WriteFile(victim, "victim");
    // With an error_code, a system that does not let this user create links leads to a skip
    // instead of an exception.
    std::error_code error;
    std::filesystem::create_symlink(victim, folder.path() / "k.reg", error);
    if (error) GTEST_SKIP() << "no links here: " << error.message();
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_, "--reg-file", folder.File("k.reg"), "--force"});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ("victim", ReadFile(victim));
    // symlink_status looks at the entry itself and does not follow it. With plain status, a link
    // still pointing at the regular victim file would pass this check.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.path() / "k.reg")));
    EXPECT_EQ("\xFF\xFE", ReadFile(folder.path() / "k.reg").substr(0, 2));
}

#ifndef _WIN32
TEST_P(RegistrationTest, RegFileNeverReplacesTheLiveRegistryFile) {
    if (!FileBacked()) GTEST_SKIP() << "only the file-backed registry has a file to protect";
    // Enabling diagnostics puts something into the live file, so there is content to lose.
    ASSERT_EQ(0, RunDiagCommand({"enable", "DOCX"}).code);
    const std::string live = getenv(posix_registry::kRegistryFileVariable);
    ScratchFolder folder;
    std::filesystem::create_symlink(live, folder.path() / "link.reg");
    const std::string before = RegistryFileBytes();
    // The file is named once directly and once through a link. The previous test lets --force
    // replace a link, but a link that leads to the live registry must be refused, so comparing
    // names is not enough.
    for (const std::string& target : std::vector<std::string>{live, folder.File("link.reg")}) {
        SCOPED_TRACE(target);
        DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_, "--reg-file", target, "--force"});
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find("is the registry file this tool reads and writes")) << run.err;
        EXPECT_EQ(before, RegistryFileBytes()) << "the user's keys and the trace are kept";
    }
}
#endif

// An installer author builds the .reg on a build machine, for a folder of
// the machine it is imported on.
TEST_P(RegistrationTest, RegFileNamesAFolderOfAnotherMachine) {
    // `args` is how the DLL is named on the command line; `path` and `type` are what the .reg must
    // then hold for the default value of InprocServer32.
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const WChar* path;
        DWORD type;
    };
    // --dll is taken as written, while --install-dir gets the DLL name appended. `D:\Program
    // Files\Kestrane\` must not end up with a doubled separator, and the share, given without a
    // closing one, must gain it. The path with %USERNAME% needs REG_EXPAND_SZ, as the variable
    // stays unexpanded in a REG_SZ value.
    const Case cases[] = {
        {"a path with the user's name in a variable",
         {"--dll", "C:\\Users\\%USERNAME%\\AppData\\Local\\Kestrane\\OfficeAddins\\x64\\Kestrane.dll"},
         WIDE("C:\\Users\\%USERNAME%\\AppData\\Local\\Kestrane\\OfficeAddins\\x64\\Kestrane.dll"),
         REG_EXPAND_SZ},
        {"an installation folder with a closing separator",
         {"--install-dir", "D:\\Program Files\\Kestrane\\"},
         WIDE("D:\\Program Files\\Kestrane\\Kestrane.dll"),
         REG_SZ},
        {"a share",
         {"--install-dir", "\\\\server\\share\\Kestrane"},
         WIDE("\\\\server\\share\\Kestrane\\Kestrane.dll"),
         REG_SZ},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = folder.File("other-machine.reg");
        // The cases reuse one file name, so from the second case on the file exists and --force is
        // needed.
        std::vector<std::string> args = {"register", "DOCX", "--reg-file", file, "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string before = DumpRegistry();
        DiagRun run = RunDiagCommand(args);
        ASSERT_EQ(0, run.code) << run.err;
        // The missing DLL is a note on standard output, not an error, because the path is meant
        // for another machine.
        EXPECT_NE(std::string::npos, run.out.find("note: " + ToUtf8(c.path) +
                                                  " does not exist on this machine; the file names it as given"))
            << run.out;
        EXPECT_EQ(before, DumpRegistry());
        // Sections other than InprocServer32 are passed over, so without this flag a file lacking
        // that section would pass unnoticed.
        bool found = false;
        for (const auto& section : regedit::ParseRegText(regedit::DecodeRegFile(ReadFile(file)))) {
            if (section.keyPath != WString(WIDE("HKEY_CURRENT_USER\\")) + kDocxClass + WIDE("\\InprocServer32"))
                continue;
            ASSERT_FALSE(section.values.empty());
            // Index 0 relies on the default value being written first in its section.
            EXPECT_EQ(c.type, section.values[0].type);
            EXPECT_EQ(TextBytes(c.path), section.values[0].bytes);
            found = true;
        }
        EXPECT_TRUE(found) << ReadFile(file);

        // This machine's registry only names a file that is here.
        std::vector<std::string> direct = {"register", "DOCX"};
        // The same path without --reg-file would go into this machine's registry, so it must be
        // refused and leave no trace.
        direct.insert(direct.end(), c.args.begin(), c.args.end());
        DiagRun refused = RunDiagCommand(direct);
        EXPECT_EQ(1, refused.code);
        EXPECT_NE(std::string::npos, refused.err.find("does not exist")) << refused.err;
        EXPECT_EQ(before, DumpRegistry());
    }
    // The file behind --dll exists here, so the refusal can only come from giving both options.
    DiagRun both =
        RunDiagCommand({"register", "--dll", fake_, "--install-dir", "C:\\x", "--reg-file", folder.File("b.reg")});
    EXPECT_EQ(2, both.code);
    EXPECT_NE(std::string::npos, both.err.find("--dll and --install-dir both name the DLL")) << both.err;
}

// A path given on the command line reaches the terminal escaped, as stored
// texts do: a CR/LF or an escape sequence in it cannot forge a line.
TEST_P(RegistrationTest, GivenPathsAreShownEscaped) {
    // The path carries a line break followed by text that looks like a success message, then a
    // terminal control sequence. In `shown` each control character has become four visible
    // characters, such as `\x0D` for CR, while ordinary backslashes stay single.
    const std::string path = "C:\\evil\r\nDOCX: registered\x1B[2J\\Kestrane.dll";
    const std::string shown = "C:\\evil\\x0D\\x0ADOCX: registered\\x1B[2J\\Kestrane.dll";
    ScratchFolder folder;
    // Writing the file succeeds and registering directly fails, so the same path is seen both in a
    // note and in an error message.
    DiagRun toFile = RunDiagCommand({"register", "DOCX", "--dll", path, "--reg-file", folder.File("k.reg")});
    DiagRun direct = RunDiagCommand({"register", "DOCX", "--dll", path});
    EXPECT_EQ(0, toFile.code) << toFile.err;
    EXPECT_EQ(1, direct.code);
    for (const DiagRun* run : {&toFile, &direct}) {
        const std::string said = run->out + run->err;
        EXPECT_NE(std::string::npos, said.find(shown)) << said;
        EXPECT_EQ(std::string::npos, said.find('\r')) << said;
        EXPECT_EQ(std::string::npos, said.find('\x1B')) << said;
        EXPECT_EQ(std::string::npos, said.find("\nDOCX: registered")) << said;
    }
    // The file itself holds the path as given, escaped by its own rules.
    bool found = false;
    for (const auto& section : regedit::ParseRegText(regedit::DecodeRegFile(ReadFile(folder.File("k.reg")))))
        if (section.keyPath == WString(WIDE("HKEY_CURRENT_USER\\")) + kDocxClass + WIDE("\\InprocServer32"))
            found = !section.values.empty() && section.values[0].bytes == TextBytes(FromUtf8(path));
    EXPECT_TRUE(found);
}

// What the .reg names comes back whole when it is imported: spaces, quotes,
// non-ASCII letters and variables. Under Wine by Wine's own `reg import`;
// on Linux by the file-backed registry, which loads a .reg as its hive.
TEST_P(RegistrationTest, RegFilePathsRoundTripThroughImport) {
    // These cover spaces and parentheses, quotes that a .reg string must escape, letters outside
    // ASCII, and a variable that must stay unexpanded. None of the files needs to exist, since the
    // path only goes into a .reg.
    const WString paths[] = {
        WIDE("C:\\Program Files (x86)\\Kestrane Add-in\\Kestrane.dll"),
        WIDE("C:\\Odd \"quoted\" folder\\Kestrane.dll"),
        WIDE("C:\\Users\\Zo\u00EB \u00DCn\u00EFc\u00F8d\u00E9 \u65E5\u672C\u8A9E\\Kestrane.dll"),
        WIDE("C:\\Users\\%USERNAME%\\AppData\\Local\\Kestrane\\Kestrane.dll"),
    };
#ifndef _WIN32
    if (!FileBacked()) GTEST_SKIP() << "the in-memory registry imports no file; the file-backed case does";
#endif
    ScratchFolder folder;
    for (const auto& path : paths) {
        SCOPED_TRACE(ToUtf8(path));
        const std::string file = folder.File("import.reg");
        DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", ToUtf8(path), "--reg-file", file, "--force"});
        ASSERT_EQ(0, run.code) << run.err;
#ifdef _WIN32
        // reg.exe of this process's bitness, so that it writes the view read here.
        WString command = L"reg.exe import \"" + FromUtf8(file) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line buffer, so it gets the string's own
        // writable storage and not a literal.
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        const DWORD waited = WaitForSingleObject(process.hProcess, 30000);
        // Starting at 1 makes a failed GetExitCodeProcess count as a failed import. The wait
        // result and exit code are collected and both handles closed before the assertions,
        // because a failing ASSERT leaves the test at once.
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ASSERT_EQ(WAIT_OBJECT_0, waited) << "reg import did not end";
        ASSERT_EQ(0u, exitCode) << "reg import failed";
#else
        // The next registry call finds the file changed and loads it.
        const std::string live = getenv(posix_registry::kRegistryFileVariable);
        // This replaces the whole live file, so the registry then consists of just what the .reg
        // names.
        WriteFile(live, ReadFile(file));
#endif
        auto stored = GetValue(kDocxClass + WIDE("\\InprocServer32"), nullptr);
        ASSERT_TRUE(stored);
        EXPECT_EQ(HoldsVariable(path) ? DWORD{REG_EXPAND_SZ} : DWORD{REG_SZ}, stored->type);
        EXPECT_EQ(path, BytesText(stored->bytes));
        EXPECT_EQ(std::optional<WString>(WIDE("Apartment")),
                  GetString(kDocxClass + WIDE("\\InprocServer32"), WIDE("ThreadingModel")));
        // Removing the registration keeps the next path from being checked against values left by
        // this one.
        ASSERT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
    }
}

#ifdef _WIN32
TEST_P(RegistrationTest, ModuleOfAnotherBitnessIsRegisteredWithAWarning) {
    ScratchFolder folder;
    // The machine field is chosen opposite to the running program: 0x014C (x86) for a 64-bit
    // build, 0x8664 (x64) for a 32-bit one. The mismatch is a warning, so the exit code stays 0.
    WriteFile(folder.path() / "Kestrane.dll", PeImage(sizeof(void*) == 8 ? 0x014C : 0x8664, true));
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", folder.File("Kestrane.dll")});
    EXPECT_EQ(0, run.code);
    // Said plainly, with the tool to use instead.
    EXPECT_NE(std::string::npos,
              run.err.find(sizeof(void*) == 8
                               ? "it is a 32-bit DLL (PE x86) and this tool is 64-bit: use the kestrane-diag.exe of "
                                 "the win-x86 folder, beside the 32-bit Kestrane.dll"
                               : "it is a 64-bit DLL (PE x64) and this tool is 32-bit: use the kestrane-diag.exe of "
                                 "the win-x64 folder, beside the 64-bit Kestrane.dll"))
        << run.err;
}
#else
// A Windows DLL in this machine's registry could never be loaded here: it is
// refused with the reason and nothing is written; a .reg for a Windows
// machine may name it.
TEST_P(RegistrationTest, AWindowsDllIsRefusedForThisMachinesRegistry) {
    ScratchFolder folder;
    WriteFile(folder.path() / "Kestrane.dll", PeImage(0x8664, true));
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", folder.File("Kestrane.dll")});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos,
              run.err.find("cannot be registered here: it is a Windows DLL (PE x64), which this Linux build cannot "
                           "load: use it on Windows, with the kestrane-diag.exe beside it. To register it for another "
                           "machine, write a .reg with --reg-file FILE."))
        << run.err;
    EXPECT_EQ(before, DumpRegistry());

    // The very file refused above is accepted once the result goes into a .reg.
    DiagRun reg = RunDiagCommand(
        {"register", "DOCX", "--dll", folder.File("Kestrane.dll"), "--reg-file", folder.File("windows.reg")});
    EXPECT_EQ(0, reg.code) << reg.err;
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "windows.reg"));
}
#endif

#ifndef _WIN32
TEST_P(RegistrationTest, RefusedWriteStopsNamesTheValueAndUnregisterCleansUp) {
    PutNeighbours();
    const std::string before = DumpRegistry();
    // Creating the Office entry's key fails with error 5, by which time the class keys are
    // written. The run therefore ends half done, and nothing is rolled back.
    posix_registry::AddFault({posix_registry::Call::CreateKey, kDocxAddin, {}, {}, ERROR_ACCESS_DENIED});
    DiagRun run = RunDiagCommand({"register", "DOCX", "--dll", fake_});
    posix_registry::ClearFaults();
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos,
              run.err.find("could not write HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin "
                           "FriendlyName = REG_SZ \"Kestrane Word COM Add-in\": error 5 (access denied)"))
        << run.err;
    EXPECT_TRUE(GetString(kDocxClass + WIDE("\\InprocServer32"), nullptr)) << "the class keys come first";

    // Now deleting values fails, so the first unregister must report failure. Once the fault is
    // cleared, a second one must finish the job and restore the starting state, neighbours
    // included.
    posix_registry::AddFault({posix_registry::Call::DeleteValue, {}, {}, {}, ERROR_ACCESS_DENIED});
    EXPECT_EQ(1, RunDiagCommand({"unregister", "DOCX"}).code);
    posix_registry::ClearFaults();
    EXPECT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
    EXPECT_EQ(before, DumpRegistry());
}
#endif

}  // namespace

}  // namespace kestrane
