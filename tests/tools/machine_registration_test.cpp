// `register --machine` and `unregister --machine`: the plan below
// HKEY_LOCAL_MACHINE in the view of the DLL's bitness, all or nothing, and
// refused without the rights to write it.

#include "platform/regedit_format.h"
#include "platform/unique_hkey.h"
#include "registration/registration_plan.h"
#include "registration/registration_scope.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

#ifndef _WIN32
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// The paths carry no root key, so the same constant serves for looking below HKEY_LOCAL_MACHINE
// and for checking that nothing was written per user.
const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}");
const WString kDocxAddin = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");
const WString kPptxClass = WIDE("Software\\Classes\\CLSID\\{B9456A95-078A-4266-8F45-C12AD58A089D}");

// 64 in a 64-bit build of the tests. The first test expects the fake server to be registered in
// the view of this bitness.
constexpr int kProcessBits = sizeof(void*) * 8;

// The view is always named outright, since without a flag Windows uses the view of the calling
// process, which need not be that of the DLL under test.
REGSAM ViewFlag(int bits) { return bits == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// Gives none when the key or the value is missing or cannot be read. A null or empty `name` reads
// the key's default value. The value is queried twice, first for its size and then for its bytes.
std::optional<RawValue> MachineValueIn(REGSAM view, const WString& keyPath, const WChar* name) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    RawValue value{type, std::vector<uint8_t>(size)};
    // An empty value has no buffer to fill, so a null pointer is passed for it. The size the
    // second query reports is the one kept.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, size ? value.bytes.data() : nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

// Creates the key, or just opens it when it exists, in the process's own view. A failed ASSERT
// here returns from this helper only; the test itself goes on with the failure recorded.
void PutMachineKey(const WString& keyPath) {
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                             nullptr, key.put(), nullptr));
}

// Every planned value of `host` stands below HKLM in the view of `bits`, as planned.
void ExpectPlanInView(const AddinSpec& host, const WString& dll, int bits) {
    // The expected values come from the same plan the command is meant to write, and both the type
    // and the raw bytes must agree.
    for (const auto& planned : RegistrationValues(host, dll)) {
        SCOPED_TRACE(ToUtf8(planned.keyPath + WIDE(" ") + planned.name));
        auto stored = MachineValueIn(ViewFlag(bits), planned.keyPath, planned.name.c_str());
        // Returns at the first missing value, since the lines below read through the optional.
        ASSERT_TRUE(stored);
        EXPECT_EQ(planned.value.type, stored->type);
        EXPECT_EQ(planned.value.bytes, stored->bytes);
    }
}

// Tests that register for the whole machine, with the fake server as the DLL wherever a real
// module of the tests' own bitness will do.
class MachineRegistrationTest : public DiagTest {
protected:
    std::string fake_ = FakeServerPath();
};
KESTRANE_DIAG_BACKENDS(MachineRegistrationTest);

// What register --machine writes, its --json lists, key for key, and
// unregister --machine takes exactly that away again, with other add-ins'
// keys beside ours kept.
TEST_P(MachineRegistrationTest, RegisterWritesThePlanForEveryUserAndUnregisterTakesExactlyThatAway) {
    // Both keys are in the `before` dump, so the comparison at the end also shows that unregister
    // leaves the shared CLSID key and the other add-in's value alone.
    PutMachineKey(WIDE("Software\\Classes\\CLSID"));
    PutMachineDword(WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Other.Addin"), WIDE("LoadBehavior"), 3);
    const std::string before = DumpRegistry();

    DiagRun run = RunDiagCommand({"register", "DOCX", "--machine", "--dll", fake_, "--json"});
    ASSERT_EQ(0, run.code) << run.err;
    const JsonNode result = ParseOutput(run);
    EXPECT_EQ("machine", result["scope"].text);
    EXPECT_EQ("HKLM", result["root"].text);
    EXPECT_EQ(kProcessBits == 32 ? "32-bit" : "64-bit", result["view"].text);
    const auto planned = RegistrationValues(DOCX_SPEC, FromUtf8(fake_));
    const JsonNode& written = result["hosts"][0]["written"];
    ASSERT_EQ(planned.size(), written.items.size());
    // Compared index by index, so --json must list the values in the plan's order and not merely
    // contain them. Key paths are reported with the short root name HKLM.
    for (size_t i = 0; i < planned.size(); ++i) {
        EXPECT_EQ("HKLM\\" + ToUtf8(planned[i].keyPath), written[i]["key"].text);
        EXPECT_EQ(ToUtf8(planned[i].name), written[i]["name"].text);
    }
    ExpectPlanInView(DOCX_SPEC, FromUtf8(fake_), kProcessBits);
    EXPECT_FALSE(KeyPresent(kDocxClass)) << "nothing per user";
    EXPECT_FALSE(KeyPresent(kDocxAddin));

    // Registering the same DLL again is a success that reports the existing registration, not an
    // error.
    DiagRun again = RunDiagCommand({"register", "DOCX", "--machine", "--dll", fake_});
    EXPECT_EQ(0, again.code) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("already registered: " + fake_ + " for every user (HKLM, "))
        << again.out;

    DiagRun removed = RunDiagCommand({"unregister", "DOCX", "--machine", "--dll", fake_, "--json"});
    EXPECT_EQ(0, removed.code) << removed.err;
    // The reader holds every number as a double, hence the cast. The count must equal the plan's:
    // fewer would leave values behind, more would touch someone else's.
    EXPECT_EQ(static_cast<double>(planned.size()), ParseOutput(removed)["hosts"][0]["removedValues"].number);
    EXPECT_EQ(before, DumpRegistry());
}

// A .reg has no view flag: a 32-bit DLL's keys are named where 64-bit
// Windows keeps its 32-bit view; the ProgId, which both views share, stays.
TEST_P(MachineRegistrationTest, RegFileNamesTheKeysOfTheDllsView) {
    // One bitness of DLL and the full key names its .reg file must contain. `machine` is the
    // machine type put into the test image.
    struct Case {
        uint16_t machine;
        const WChar* classKey;
        const WChar* progIdKey;
        const WChar* addinKey;
    };
    // The two cases differ in the class and add-in keys, which gain Wow6432Node for the 32-bit
    // DLL, while the ProgId key is the same in both.
    const Case cases[] = {
        {0x014C,
         WIDE("HKEY_LOCAL_MACHINE\\Software\\Classes\\Wow6432Node\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}"),
         WIDE("HKEY_LOCAL_MACHINE\\Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID"),
         WIDE("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin")},
        {0x8664, WIDE("HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}"),
         WIDE("HKEY_LOCAL_MACHINE\\Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID"),
         WIDE("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin")},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine == 0x014C ? "x86" : "x64");
        // Each round writes an image of another machine type to the same path, so the view has to
        // follow from the file and not from the bitness of the running process.
        WriteFile(folder.path() / "Kestrane.dll", PeImage(c.machine, true));
        const std::string file = folder.File("machine.reg");
        const std::string before = DumpRegistry();
        DiagRun run = RunDiagCommand(
            {"register", "DOCX", "--machine", "--dll", folder.File("Kestrane.dll"), "--reg-file", file, "--force"});
        ASSERT_EQ(0, run.code) << run.err;
        // With --reg-file the command only writes the file; the registry itself must stay as it
        // was.
        EXPECT_EQ(before, DumpRegistry());
        EXPECT_NE(std::string::npos,
                  run.out.find(c.machine == 0x014C ? "32-bit view of 64-bit Windows" : "64-bit view"))
            << run.out;
        std::vector<WString> keys;
        size_t values = 0;
        // Reads the file back through the parser, collecting the keys in file order and counting
        // the values over all sections.
        for (const auto& section : regedit::ParseRegText(regedit::DecodeRegFile(ReadFile(file)))) {
            keys.push_back(section.keyPath);
            values += section.values.size();
        }
        const WString classKey = c.classKey;
        // Five keys in this order: the class, its two subkeys, the ProgId's CLSID key and the
        // add-in's key. An extra, missing or moved section fails the comparison.
        const std::vector<WString> expected = {classKey, classKey + WIDE("\\InprocServer32"),
                                               classKey + WIDE("\\ProgID"), c.progIdKey, c.addinKey};
        EXPECT_EQ(expected, keys);
        // Only the number of planned values matters here, so no DLL path is given.
        EXPECT_EQ(RegistrationValues(DOCX_SPEC, WString()).size(), values);
    }
}

#ifdef _WIN32
// Under Wine: each DLL's registration lands in its own view, which is where
// the .reg for it names the keys, read without a view.
TEST_P(MachineRegistrationTest, EachBitnessIsWrittenInItsOwnView) {
    // Office's Addins folder, which every machine with Office has, stays.
    for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
        // Created in both views before any dump is taken, so the key belongs to the state that
        // unregister must restore.
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, WIDE("Software\\Microsoft\\Office\\Word\\Addins"), 0, nullptr, 0,
                                  KEY_READ | KEY_WRITE | view, nullptr, key.put(), nullptr));
    }
    ScratchFolder folder;
    for (const auto& [machine, bits] : {std::pair<uint16_t, int>{0x014C, 32}, {0x8664, 64}}) {
        SCOPED_TRACE(bits);
        WriteFile(folder.path() / "Kestrane.dll", PeImage(machine, true));
        const WString dll = FromUtf8(folder.File("Kestrane.dll"));
        const std::string before = DumpRegistry();
        DiagRun run = RunDiagCommand({"register", "DOCX", "--machine", "--dll", ToUtf8(dll)});
        ASSERT_EQ(0, run.code) << run.err;
        ExpectPlanInView(DOCX_SPEC, dll, bits);
        // The opposite view is asked for the default value of InprocServer32, where the DLL's path
        // is kept. Finding one there would mean that the registration had reached both views or
        // the wrong one.
        EXPECT_FALSE(MachineValueIn(ViewFlag(bits == 32 ? 64 : 32), kDocxClass + WIDE("\\InprocServer32"), nullptr))
            << "the other view holds no class";
        const RegistrationTarget target = PerMachineTarget(bits);
        for (const auto& planned : RegistrationValues(DOCX_SPEC, dll)) {
            // Wine's 32-bit view redirects the ProgIds too, which Windows'
            // shares between the views, as the .reg names them.
            if (bits == 32 && planned.keyPath.find(WIDE("\\CLSID\\{")) == WString::npos &&
                planned.keyPath.find(WIDE("\\Office\\")) == WString::npos)
                continue;
            // StoredKeyPath gives a full name with its root, while RegOpenKeyExW takes the root as
            // a separate argument, so the prefix is cut off. For the 32-bit class the rest begins
            // with Software\Classes\Wow6432Node\CLSID, which is then opened through the 64-bit
            // view.
            const WString stored =
                StoredKeyPath(target, planned.keyPath).substr(WString(WIDE("HKEY_LOCAL_MACHINE\\")).size());
            EXPECT_TRUE(MachineValueIn(KEY_WOW64_64KEY, stored, planned.name.c_str())) << ToUtf8(stored);
        }
        // Removing the registration each round gives the next bitness the same starting point.
        DiagRun removed = RunDiagCommand({"unregister", "DOCX", "--machine", "--dll", ToUtf8(dll)});
        EXPECT_EQ(0, removed.code) << removed.err;
        EXPECT_EQ(before, DumpRegistry());
    }
}
#else
// Without the rights to write HKLM nothing is written and the user is told
// what to do; a write that fails part way is taken back whole, including an
// older registration's values it had replaced (the DLL's path is the one
// value a registration of another DLL changes, so the faults hit it).
TEST_P(MachineRegistrationTest, AFailedWriteChangesNothing) {
    // One way for a registration to fail: the hosts to register, the registry call made to fail, a
    // part of the message expected, and whether the command must give up before it sets any value.
    struct Case {
        const char* label;
        std::vector<std::string> hosts;
        posix_registry::Fault fault;
        const char* said;
        bool refusedBeforeWriting;
    };
    const Case cases[] = {
        {"the class's key cannot be opened for writing",
         {"DOCX"},
         {posix_registry::Call::OpenKey, kDocxClass, {}, {}, ERROR_ACCESS_DENIED},
         "registering for every user needs administrator rights: run it again from a Command Prompt started with "
         "\"Run as administrator\"",
         true},
        {"no key may be created",
         {"DOCX"},
         {posix_registry::Call::CreateKey, {}, {}, {}, ERROR_ACCESS_DENIED},
         "needs administrator rights",
         false},
        {"the DLL's path fails after the class's name was written",
         {"DOCX"},
         {posix_registry::Call::SetValue, kDocxClass + WIDE("\\InprocServer32"), WString(), 1, ERROR_OUTOFMEMORY},
         "could not write HKLM\\Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32 @",
         false},
        {"the last host fails after the others were written",
         {"all"},
         {posix_registry::Call::SetValue, kPptxClass + WIDE("\\InprocServer32"), WString(), 1, ERROR_OUTOFMEMORY},
         "What was written is taken back; nothing was changed.",
         false},
    };
    // Every case runs twice, on a machine without a registration and over one of another DLL. The
    // second asks more of the undo: replaced values must come back, not just new ones go away.
    for (bool older : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (older ? ", over an older registration" : ""));
            // The class key has to exist for the first case, whose fault lies in opening it.
            PutMachineKey(kDocxClass);
            if (older) {
                ASSERT_EQ(0, RunDiagCommand({"register", "--machine", "--dll", NoExportsModulePath()}).code);
            }
            // Taken after the older registration is in place, so "nothing changed" includes that
            // registration's values.
            const std::string before = DumpRegistry();
            std::vector<std::string> args = {"register"};
            args.insert(args.end(), c.hosts.begin(), c.hosts.end());
            args.insert(args.end(), {"--machine", "--dll", fake_});
            // Set only now, so that the preparation above runs without the fault, and the counters
            // start from zero for this one command.
            posix_registry::AddFault(c.fault);
            posix_registry::ResetCounters();
            DiagRun run = RunDiagCommand(args);
            const uint64_t sets = posix_registry::CallCount(posix_registry::Call::SetValue);
            // Cleared before the checks, so that dumping the registry and the unregister at the
            // end of the round do not run into the fault.
            posix_registry::ClearFaults();
            EXPECT_EQ(1, run.code);
            EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
            EXPECT_EQ(before, DumpRegistry());
            // Only a refusal before writing promises that no value was set. The other cases may
            // write and undo, so for them the equal dumps are the proof.
            if (c.refusedBeforeWriting) {
                EXPECT_EQ(0u, sets) << "checked before the first write";
            }
            // Brings the next case back to a machine without a registration. It must succeed even
            // when none was left to remove.
            ASSERT_EQ(0, RunDiagCommand({"unregister", "--machine"}).code);
        }
    }
}
#endif

}  // namespace

}  // namespace kestrane
