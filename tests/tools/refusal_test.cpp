// Every way Office refuses the add-in, one case each: the registry and the
// files as a support call finds them, the verdict sentence `status` gives,
// the causes in their order, and the --json fields that carry them. Each
// case starts from a healthy machine: .NET Framework 4.8.1 and, where a
// case does not say otherwise, an installation registered per user.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <tuple>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "diagnostics/trace_text.h"
#include "platform/file_system.h"
#include "platform/testing/file_streams.h"
#include "platform/unique_hkey.h"
#include "tests/support/lower.h"
#include "tests/support/pane_host.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/status/status_json.h"
#include "tools/kestrane-diag/status/status_text.h"

namespace kestrane {

namespace {

// The key paths carry no hive: PutString, PutDword and PutValue plant them per user (HKCU in the
// verdicts), PutMachineText and PutMachineDword for the machine (HKLM). One constant therefore
// serves both sides of the cases that set a user's key against the machine's.
const WString kWordAddin = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");
// The Office version 98.0 is spelled out again in the expected verdicts, the policy paths, the
// InstallRoot case and the Version(host, "98.0") lookups, so these have to change together.
const WString kResiliency = WIDE("Software\\Microsoft\\Office\\98.0\\Word\\Resiliency");
const WString kUserPolicy = WIDE("Software\\Policies\\Microsoft\\Office\\98.0\\Word");
// Differs from kUserPolicy by the Cloud segment alone. The two override cases plant the same
// setting under both paths with opposite values and check which one decides.
const WString kCloudPolicy = WIDE("Software\\Policies\\Microsoft\\Cloud\\Office\\98.0\\Word");
// Two subkeys are used below: Configuration, which says what Office is installed, and
// REGISTRY\MACHINE, Click-to-Run's virtual copy of HKLM.
const WString kClickToRun = WIDE("Software\\Microsoft\\Office\\ClickToRun");
// The class id appears a second time, as literal text, in the verdict of NothingRegistered; a
// change here has to reach that string too.
const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32");

PeImageParts Versioned(uint16_t machine, uint16_t minor = 2) {
    PeImageParts parts;
    parts.machine = machine;
    VersionResourceParts version;
    version.fileVersion[1] = minor;
    parts.versionResource = VersionResource(version);
    return parts;
}

// An installation folder as the installer leaves it: Kestrane.dll, the
// Word add-in and the activation helper, each with a version resource.
struct Scene {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // three paths below are made from the folder.
    ScratchFolder folder;
    std::string dll = folder.File("Kestrane.dll");
    std::string assembly = folder.File("KestraneDOCXCOM.dll");
    std::string helper = folder.File("Kestrane.Activation.dll");

    Scene() {
        // The native DLL takes the bitness of the test build, 0x8664 with 8-byte pointers and
        // 0x014C with 4-byte ones, so a case that describes no Office has no mismatch to report.
        // The two managed files carry 0x014C in either build, the value .NET also gives to
        // assemblies that run in both.
        WriteFile(dll, PeImageWithResources(Versioned(sizeof(void*) == 8 ? 0x8664 : 0x014C)));
        WriteFile(assembly, PeImageWithResources(Versioned(0x014C)));
        WriteFile(helper, PeImageWithResources(Versioned(0x014C)));
    }

    // The class registered per user, as `register` writes it, with Office's entry.
    void RegisterPerUser() const {
        // A null value name stands for the key's default value, which is where COM looks for the
        // path of an in-process server.
        PutString(kDocxClass, nullptr, FromUtf8(dll));
        PutString(kWordAddin, WIDE("FriendlyName"), WIDE("Kestrane Word COM Add-in"));
        PutString(kWordAddin, WIDE("Description"), WIDE("Kestrane Word COM Add-in"));
        // 3 is the healthy setting, load at startup. The cases about refusals by Office call this
        // method first and then overwrite this one value, so the order of the two calls decides
        // what status reads.
        PutDword(kWordAddin, WIDE("LoadBehavior"), 3);
    }
    // A second installation in a folder of its own, version 1.<minor>.3.4,
    // registered for every user as register --machine writes it.
    std::string InstallForEveryUser(uint16_t minor) const {
        // The folder has to exist before the DLL is written into it. It lies inside the scene's
        // scratch folder but receives Kestrane.dll alone, without assembly or helper.
        std::filesystem::create_directories(folder.path() / "machine");
        const std::string machineDll = (folder.path() / "machine" / "Kestrane.dll").string();
        WriteFile(machineDll, PeImageWithResources(Versioned(sizeof(void*) == 8 ? 0x8664 : 0x014C, minor)));
        PutMachineText(kDocxClass, nullptr, FromUtf8(machineDll));
        PutMachineText(kWordAddin, WIDE("FriendlyName"), WIDE("Kestrane Word COM Add-in"));
        PutMachineDword(kWordAddin, WIDE("LoadBehavior"), 3);
        return machineDll;
    }
    // The class registered for the machine in one registry view only.
    void RegisterMachineWide(REGSAM view) const { PutMachineText(kDocxClass, nullptr, FromUtf8(dll), view); }
    void PutDll(uint16_t machine) const { WriteFile(dll, PeImageWithResources(Versioned(machine))); }
    // Plants the mark as Windows does, in a Zone.Identifier stream attached to the file, so the
    // folder's file count does not change. A failed ASSERT_TRUE leaves just this method; the test
    // body notices it through HasFatalFailure after arrange.
    void Mark(const std::string& file, const char* zone) const {
        ASSERT_TRUE(WriteFileStream(FromUtf8(file), WIDE("Zone.Identifier"),
                                    std::string("[ZoneTransfer]\r\nZoneId=") + zone + "\r\n"));
    }
    // Fills a case's expected text with the paths of this run, which are not known when the table
    // is built. With a DLL at /tmp/a/Kestrane.dll, "cannot load {dll}: it" becomes "cannot load
    // /tmp/a/Kestrane.dll: it". The closing brace is part of the token, so {dll} does not match
    // inside {dll_lower}, and class ids in braces stay as they are.
    std::string Expand(std::string text) const {
        for (const auto& [token, value] : {std::pair<std::string, std::string>{"{dll}", dll},
                                           {"{dll_lower}", Lower(dll)},
                                           {"{folder}", ToUtf8(FromUtf8(dll).substr(0, dll.find_last_of("\\/")))}}) {
            // The search goes on behind the inserted value, not at its start, so a value that
            // happened to contain its own token could not make the loop run forever.
            for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
                text.replace(at, token.size(), value);
        }
        return text;
    }
};

// The machine without the .NET Framework 4.5 or later: no Release value.
void RemoveDotNetRelease() {
    // Owns the opened key and closes it on return, also when one of the assertions below leaves
    // the function early.
    UniqueHKey key;
    // Opens the key and does not create it, and the delete below must succeed as well. Both hold
    // only if the fixture has planted a Release value, so a case about a missing Framework cannot
    // pass merely because nothing was there from the start.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDotNetKey.c_str(), 0, KEY_READ | KEY_WRITE, key.put()));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key.get(), WIDE("Release")));
}

// Click-to-Run says which Office is installed.
void ClickToRunOffice(const char* platform) {
    // Both values go into the 64-bit view, whatever platform they describe. Platform decides the
    // bitness status reports ("x86" gives 32) and VersionToReport the version. The call says
    // nothing of where the add-in is registered; a case does that separately.
    PutMachineText(kClickToRun + WIDE("\\Configuration"), WIDE("Platform"), FromUtf8(platform), KEY_WOW64_64KEY);
    PutMachineText(kClickToRun + WIDE("\\Configuration"), WIDE("VersionToReport"), WIDE("16.0.17029.20140"),
                   KEY_WOW64_64KEY);
}

// One row of the table. The test runs arrange, then status, and compares state, verdict, causes
// and machineCauses exactly; fields looks at further JSON. Rows are filled by position, so a new
// member belongs at the end with a default, as machineCauses has, or every row must change.
struct RefusalCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    // Runs on the fixture's healthy machine with the scene's files already written. It receives
    // the scene because the registrations and marks need its paths.
    std::function<void(Scene&)> arrange;
    std::vector<std::string> args;    // beyond `status DOCX --json`
    const char* state;                // the verdict's
    const char* verdict;              // the whole verdict; {dll}, {dll_lower} and {folder} stand for the scene's
    // Must match in number and order. An empty list is a check too: it says that status finds no
    // cause for this host.
    std::vector<const char*> causes;  // every cause's id, in order
    // May be null where the verdict and the causes say everything; the test asks before it calls.
    std::function<void(const JsonNode& host, const JsonNode& machine, const Scene&)> fields;
    // Facts such as a missing Framework hold for the whole machine, so their ids are expected
    // under machine and not repeated among the host's causes, even where such a fact supplies the
    // host's verdict.
    std::vector<const char*> machineCauses = {};  // the machine's, said once
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name with a failure;
// without it the parameter would be shown as raw bytes. It has to stay in the namespace of
// RefusalCase to be found.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Finds the entry of one Office version and returns null if there is none. The pointer leads into
// `host` and is good for as long as that node lives.
const JsonNode* Version(const JsonNode& host, const char* version) {
    // The loop variable has to be a reference: the address of a copy would dangle as soon as the
    // function returns.
    for (const auto& entry : host["office"]["versions"].items)
        if (entry["version"].text == version) return &entry;
    return nullptr;
}

// Builds the table and touches neither registry nor files. The lambdas run later, inside the test,
// once the fixture has set up the backend.
std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> cases = {
        {"NothingWrong",
         [](Scene& s) { s.RegisterPerUser(); },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode& machine, const Scene& s) {
             // The fixture's Release value reads as 4.8.1, the default minimum, so the healthy
             // machine sits exactly on the limit and must still pass.
             EXPECT_EQ("4.8.1", machine["dotNet"]["version"].text);
             EXPECT_TRUE(machine["dotNet"]["meetsMinimum"].flag);
             EXPECT_EQ("1.2.3.4", host["registration"]["pe"]["version"]["fileVersion"].text);
             EXPECT_EQ("unsigned", host["registration"]["pe"]["signature"]["state"].text);
             EXPECT_EQ("1.2.3.4", host["registration"]["activationHelper"]["pe"]["version"]["fileVersion"].text);
             // Kestrane.dll, the Word add-in and the activation helper: the three files that the
             // Scene constructor writes.
             EXPECT_EQ(3u, host["installation"]["files"].items.size());
             EXPECT_EQ(s.dll, host["registration"]["file"].text);
         }},
        {"DisabledItemsNameTheDll",
         [](Scene& s) {
             s.RegisterPerUser();
             // The item holds the path in lower case while the registration keeps the DLL's own
             // spelling, so the match has to ignore case. The verdict quotes the item's spelling,
             // hence {dll_lower} in the expected text.
             PutValue(kResiliency + WIDE("\\DisabledItems"), WIDE("4F3A2B"), REG_BINARY,
                      DisabledItemBytes(1, FromUtf8(Lower(s.dll)), WIDE("Kestrane Word COM Add-in")));
         },
         {},
         "disabled_items",
         "Office disabled the add-in: Resiliency\\DisabledItems of Office 98.0 names {dll_lower} (value \"4F3A2B\"). "
         "Remedy: run `kestrane-diag reenable DOCX`, then start Word again.",
         {"disabled_items"},
         [](const JsonNode& host, const JsonNode&, const Scene& s) {
             const JsonNode* version = Version(host, "98.0");
             // Stops before the dereference below if status did not list this version at all.
             ASSERT_TRUE(version);
             ASSERT_EQ(1u, (*version)["disabledItems"].items.size());
             const JsonNode& item = (*version)["disabledItems"][0];
             EXPECT_TRUE(item["namesAddin"].flag);
             EXPECT_EQ(Lower(s.dll), item["path"].text);
             // JSON numbers are read back as doubles, so whole numbers are compared as 1.0 here
             // and in the other cases.
             EXPECT_EQ(1.0, item["type"].number);
         }},
        {"DisabledItemsNameMscoree",
         [](Scene& s) {
             s.RegisterPerUser();
             // The item names the .NET loader and not Kestrane's DLL. The cause is reported at
             // severity info and the verdict stays not_traced, as if the item were not there.
             PutValue(kResiliency + WIDE("\\DisabledItems"), WIDE("77"), REG_BINARY,
                      DisabledItemBytes(1, WIDE("c:\\windows\\system32\\mscoree.dll"), WIDE("Managed add-ins")));
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"mscoree_disabled"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("info", host["causes"][0]["severity"].text);
             EXPECT_EQ(
                 "Office disabled every managed add-in that has no shim of its own (DisabledItems of Office 98.0 "
                 "names c:\\windows\\system32\\mscoree.dll); Kestrane loads through its own DLL and is not affected.",
                 host["causes"][0]["text"].text);
             EXPECT_TRUE((*Version(host, "98.0"))["disabledItems"][0]["namesMscoree"].flag);
         }},
        {"DisabledItemsValueOffTheLayout",
         [](Scene& s) {
             s.RegisterPerUser();
             auto cut = DisabledItemBytes(1, FromUtf8(Lower(s.dll)), WIDE("Kestrane"));
             // Three bytes off the end are one and a half UTF-16 units, so the value no longer
             // fits its layout. The path stands before the friendly name and survives the cut.
             cut.resize(cut.size() - 3);
             PutValue(kResiliency + WIDE("\\DisabledItems"), WIDE("Cut"), REG_BINARY, cut);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"disabled_items_unreadable"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("warning", host["causes"][0]["severity"].text);
             const JsonNode& item = (*Version(host, "98.0"))["disabledItems"][0];
             EXPECT_FALSE(item["readable"].flag);
             // An item that cannot be parsed must not be dropped: status still says that it
             // mentions the add-in, which is why the result is a warning and not silence. The
             // verdict does not rest on it, as readable is false.
             EXPECT_TRUE(item["mentionsAddin"].flag);
             EXPECT_NE(std::string::npos, item["problem"].text.find("truncated")) << item["problem"].text;
         }},
        {"CrashingAddinListHoldsTheAddin",
         [](Scene& s) {
             s.RegisterPerUser();
             // Two entries, of which one is the add-in's. The checks below read the add-in at
             // index 0 and Other.Addin at index 1, which fits both the order of writing and the
             // order of the names.
             PutDword(kResiliency + WIDE("\\CrashingAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
             PutDword(kResiliency + WIDE("\\CrashingAddinList"), WIDE("Other.Addin"), 1);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"crashing_addin"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             // A recorded crash is a cause but not yet a refusal: Office asks at its next start,
             // so the verdict stays not_traced.
             EXPECT_EQ(
                 "Office recorded a crash while the add-in was loading (Resiliency\\CrashingAddinList of Office "
                 "98.0 holds \"Kestrane.DOCXCOM.Addin\"); at its next start it offers to disable the add-in.",
                 host["causes"][0]["text"].text);
             const JsonNode& list = (*Version(host, "98.0"))["crashingAddins"];
             ASSERT_EQ(2u, list.items.size());
             EXPECT_TRUE(list[0]["namesAddin"].flag);
             EXPECT_FALSE(list[1]["namesAddin"].flag);
         }},
        {"DoNotDisableAddinListGivesItsReason",
         [](Scene& s) {
             s.RegisterPerUser();
             // 0xA is the reason code 10, which status gives as a number and in words. An entry in
             // this list protects the add-in, so no cause is expected.
             PutDword(kResiliency + WIDE("\\DoNotDisableAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 0xA);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ(10.0, (*Version(host, "98.0"))["doNotDisable"].number);
             EXPECT_EQ("crash, the user chose no: it crashed and the user chose not to disable it",
                       (*Version(host, "98.0"))["doNotDisableReason"].text);
         }},
        {"LoadBehaviorTwo",
         [](Scene& s) {
             s.RegisterPerUser();
             // Overwrites the 3 that RegisterPerUser wrote. 2 is 3 without its lowest bit, which
             // is why the remedy promises to set the value back to 3.
             PutDword(kWordAddin, WIDE("LoadBehavior"), 2);
         },
         {},
         "load_behavior_stopped",
         "Office stopped loading the add-in after it failed at startup (LoadBehavior 2 in "
         "HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin). Remedy: find the failure with "
         "`kestrane-diag trace DOCX`, then run `kestrane-diag reenable DOCX` (it sets LoadBehavior back to 3).",
         {"load_behavior_stopped"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ(2.0, host["office"]["loadBehavior"][0]["value"].number);
             // A per-user LoadBehavior alone does not make an override: here the key also holds
             // FriendlyName and Description, and there is no machine-wide registration to hide.
             // PerUserKeyHidesTheMachineRegistration is the counterpart.
             EXPECT_TRUE(host["office"]["perUserOverride"].IsNull());
         }},
        {"LoadBehaviorEight",
         [](Scene& s) {
             s.RegisterPerUser();
             // The on-demand pair of the case above: 8 is 9 without its lowest bit, so the remedy
             // names 9 and not 3.
             PutDword(kWordAddin, WIDE("LoadBehavior"), 8);
         },
         {},
         "load_behavior_stopped_on_demand",
         "Office stopped loading the add-in after a failed on-demand load (LoadBehavior 8 in "
         "HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin). Remedy: find the failure with "
         "`kestrane-diag trace DOCX`, then run `kestrane-diag reenable DOCX` (it sets LoadBehavior back to 9).",
         {"load_behavior_stopped_on_demand"},
         nullptr},
        {"PerUserKeyHidesTheMachineRegistration",
         [](Scene& s) {
             // 0 asks for no particular registry view, unlike the bitness cases below, which name
             // one because the view is their subject.
             s.RegisterMachineWide(0);
             PutMachineText(kWordAddin, WIDE("FriendlyName"), WIDE("Kestrane Word COM Add-in"));
             PutMachineDword(kWordAddin, WIDE("LoadBehavior"), 3);
             // The user's key holds this value and nothing else, which is what makes it an
             // override. The same 2 would give load_behavior_stopped in a complete per-user key;
             // here per_user_override must be the one cause, since the remedy is to delete the key
             // and not to repair it.
             PutDword(kWordAddin, WIDE("LoadBehavior"), 2);
         },
         {},
         "per_user_override",
         "A per-user key HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin holds only "
         "LoadBehavior 2 and hides the machine-wide registration in HKLM. Remedy: remove it: reg delete "
         "\"HKCU\\Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin\" /f",
         {"per_user_override"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_TRUE(host["office"]["perUserOverride"]["hidesMachine"].flag);
             EXPECT_EQ(2.0, host["office"]["perUserOverride"]["loadBehavior"].number);
             EXPECT_EQ("HKLM", host["registration"]["hive"].text);
         }},
        {"PerUserAndPerMachineInstallationsOfDifferentVersions",
         [](Scene& s) {
             s.RegisterPerUser();
             s.InstallForEveryUser(3);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"installations_differ"},
         [](const JsonNode& host, const JsonNode&, const Scene& s) {
             EXPECT_EQ("HKCU", host["registration"]["hive"].text);
             EXPECT_EQ("HKLM", host["registrationPerMachine"]["hive"].text);
             EXPECT_EQ("1.3.3.4", host["registrationPerMachine"]["pe"]["version"]["fileVersion"].text);
             // The text names two folders of this run, so the checks look for the parts that
             // matter: which version an ordinary Office loads and which one an elevated Office
             // loads.
             const std::string& text = host["causes"][0]["text"].text;
             EXPECT_NE(std::string::npos, text.find("(1.2.3.4), which Office loads")) << text;
             EXPECT_NE(std::string::npos,
                       text.find((s.folder.path() / "machine").string() +
                                 " (1.3.3.4), which an elevated Office loads, since it ignores per-user classes"))
                 << text;
             EXPECT_EQ(
                 "keep one: `kestrane-diag unregister DOCX` (or uninstall the per-user MSI) leaves the "
                 "per-machine installation for every user.",
                 host["causes"][0]["remedy"].text);
         }},
        {"PerUserAndPerMachineInstallationsOfOneVersion",
         [](Scene& s) {
             s.RegisterPerUser();
             s.InstallForEveryUser(2);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode&, const Scene& s) {
             EXPECT_EQ(s.dll, host["registration"]["file"].text);
             EXPECT_EQ((s.folder.path() / "machine" / "Kestrane.dll").string(),
                       host["registrationPerMachine"]["file"].text);
         }},
        {"PerMachineAddinKeyButAPerUserClass",
         [](Scene& s) {
             // Splits one registration across the hives: the class goes to the user, Office's
             // entry to the machine. RegisterPerUser is not called, because it would also write a
             // per-user entry.
             PutString(kDocxClass, nullptr, FromUtf8(s.dll));
             PutMachineText(kWordAddin, WIDE("FriendlyName"), WIDE("Kestrane Word COM Add-in"));
             PutMachineDword(kWordAddin, WIDE("LoadBehavior"), 3);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"machine_addin_user_class"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             // The machine's add-in key does not count as a registration. A class that names a DLL
             // makes one, and HKLM has none here.
             EXPECT_TRUE(host["registrationPerMachine"].IsNull());
             EXPECT_EQ(
                 "as an administrator, run `kestrane-diag register DOCX --machine` (or install the per-machine "
                 "MSI).",
                 host["causes"][0]["remedy"].text);
         }},
        {"ClickToRunKeepsAStaleCopy",
         [](Scene& s) {
             s.RegisterPerUser();
             // The real key says 3, this copy says 2, and the verdict must follow the copy. The
             // path contains Wow6432Node although it is written to the 64-bit view, since
             // Click-to-Run keeps its virtual registry there; the view in the JSON and /reg:64 in
             // the remedy depend on that.
             PutMachineDword(kClickToRun + WIDE("\\REGISTRY\\MACHINE\\Software\\Wow6432Node\\Microsoft\\Office\\Word\\"
                                                "Addins\\Kestrane.DOCXCOM.Addin"),
                             WIDE("LoadBehavior"), 2, KEY_WOW64_64KEY);
         },
         {},
         "click_to_run_copy",
         "Click-to-Run's virtual registry holds a stale copy of the add-in key (HKLM\\Software\\Microsoft\\Office\\"
         "ClickToRun\\REGISTRY\\MACHINE\\Software\\Wow6432Node\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM."
         "Addin, "
         "LoadBehavior 2), which Office reads in place of the real one. Remedy: as an administrator, remove it: "
         "reg delete \"HKLM\\Software\\Microsoft\\Office\\ClickToRun\\REGISTRY\\MACHINE\\Software\\Wow6432Node\\"
         "Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin\" /f /reg:64",
         {"click_to_run_copy"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             ASSERT_EQ(1u, host["office"]["clickToRunCopies"].items.size());
             EXPECT_EQ("64-bit", host["office"]["clickToRunCopies"][0]["view"].text);
         }},
        {"ThirtyTwoBitOfficeAndASixtyFourBitDll",
         [](Scene& s) {
             // x86 makes Office 32-bit, so status must look in the 32-bit view first.
             ClickToRunOffice("x86");
             s.PutDll(0x8664);
             // The class goes into the view that this Office reads. In the other view the cause
             // would be registered_in_other_view, and the DLL's bitness would not be reached.
             s.RegisterMachineWide(KEY_WOW64_32KEY);
         },
         {},
         "bitness_mismatch",
         "32-bit Office cannot load {dll}: it is a 64-bit DLL (x64). Remedy: install and register the win-x86 files "
         "with the kestrane-diag.exe beside them.",
         {"bitness_mismatch"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("ClickToRun", host["office"]["product"]["source"].text);
             EXPECT_EQ(32.0, host["office"]["product"]["bits"].number);
             EXPECT_EQ("16.0.17029.20140", host["office"]["product"]["version"].text);
             EXPECT_EQ("32-bit", host["office"]["view"].text);
             EXPECT_EQ("32-bit", host["registration"]["view"].text);
             EXPECT_FALSE(host["registration"]["matchesOffice"].flag);
             // Together with the line above this tells an explicit false from a null: the flag of
             // a null node reads as false too, and null would mean that nothing was compared.
             EXPECT_FALSE(host["registration"]["matchesOffice"].IsNull());
             EXPECT_TRUE(host["registrationOtherView"].IsNull());
         }},
        {"ThirtyTwoBitOfficeFindsNothingInItsView",
         [](Scene& s) {
             ClickToRunOffice("x86");
             // The reverse of the case above: the DLL has the right bitness and the view is the
             // wrong one. matchesOffice is therefore true for the registration in the other view,
             // and the remedy is to register again, not to install other files.
             s.PutDll(0x014C);
             s.RegisterMachineWide(KEY_WOW64_64KEY);
         },
         {},
         "registered_in_other_view",
         "32-bit Office reads the 32-bit registry view, where the class is not registered; it is registered only in "
         "the other view ({dll}). Remedy: register with the kestrane-diag.exe of win-x86 (beside the 32-bit "
         "Kestrane.dll): `kestrane-diag register DOCX`.",
         {"registered_in_other_view"},
         [](const JsonNode& host, const JsonNode&, const Scene& s) {
             // Nothing in the view Office reads means no registration at all; the DLL that was
             // found goes under registrationOtherView.
             EXPECT_TRUE(host["registration"].IsNull());
             EXPECT_EQ(s.dll, host["registrationOtherView"]["file"].text);
             EXPECT_EQ("64-bit", host["registrationOtherView"]["view"].text);
             EXPECT_TRUE(host["registrationOtherView"]["matchesOffice"].flag);
         }},
        {"SixtyFourBitMsiOfficeAndAThirtyTwoBitDll",
         [](Scene& s) {
             // No Click-to-Run values are planted, so Office is recognised by its InstallRoot. The
             // view that holds the key gives the bitness, 64, and the version comes from the 98.0
             // in the path.
             PutMachineText(WIDE("Software\\Microsoft\\Office\\98.0\\Word\\InstallRoot"), WIDE("Path"),
                            WIDE("C:\\Program Files\\Microsoft Office\\Office98\\"), KEY_WOW64_64KEY);
             s.PutDll(0x014C);
             s.RegisterMachineWide(KEY_WOW64_64KEY);
         },
         {},
         "bitness_mismatch",
         "64-bit Office cannot load {dll}: it is a 32-bit DLL (x86). Remedy: install and register the win-x64 files "
         "with the kestrane-diag.exe beside them.",
         {"bitness_mismatch"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("InstallRoot", host["office"]["product"]["source"].text);
             EXPECT_EQ("98.0", host["office"]["product"]["version"].text);
             EXPECT_EQ(64.0, host["office"]["product"]["bits"].number);
         }},
        {"AppPathsProgramGivesTheBitness",
         [](Scene& s) {
             const std::string program = s.folder.File("WINWORD.EXE");
             PeImageParts parts = Versioned(0x014C, 7);
             // Makes the image a program; by default the parts describe a DLL.
             parts.dll = false;
             WriteFile(program, PeImageWithResources(parts));
             // The entry lies in the 64-bit view but the program is an x86 image. Status must take
             // the bitness from the file, or it would call this Office 64-bit and find no fault
             // with the x64 DLL.
             PutMachineText(WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WINWORD.EXE"), nullptr,
                            FromUtf8(program), KEY_WOW64_64KEY);
             s.PutDll(0x8664);
             s.RegisterMachineWide(KEY_WOW64_32KEY);
         },
         {},
         "bitness_mismatch",
         "32-bit Office cannot load {dll}: it is a 64-bit DLL (x64). Remedy: install and register the win-x86 files "
         "with the kestrane-diag.exe beside them.",
         {"bitness_mismatch"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("App Paths", host["office"]["product"]["source"].text);
             EXPECT_EQ("1.7.3.4", host["office"]["product"]["version"].text);
             EXPECT_EQ("x86", host["office"]["product"]["platform"].text);
         }},
        {"DotNetTooOld",
         [](Scene& s) {
             s.RegisterPerUser();
             // Replaces the fixture's healthy value. Status translates release 461808 to 4.7.2,
             // which is below 4.8.1. The host's cause list stays empty although the verdict is
             // blocked; the cause is listed once, under machine.
             PutMachineDword(kDotNetKey, WIDE("Release"), 461808);
         },
         {},
         "dotnet_too_old",
         ".NET Framework 4.7.2 (release 461808) is older than the 4.8.1 the add-in needs. Remedy: install .NET "
         "Framework 4.8.1 or later.",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             EXPECT_EQ(461808.0, machine["dotNet"]["release"].number);
             EXPECT_EQ("4.7.2", machine["dotNet"]["version"].text);
             EXPECT_FALSE(machine["dotNet"]["meetsMinimum"].flag);
         },
         {"dotnet_too_old"}},
        {"DotNetOldEnoughForALowerMinimum",
         [](Scene& s) {
             s.RegisterPerUser();
             // Release 528040 is 4.8. With --min-dotnet 4.8 it passes, while
             // ServerThatCannotTakeTheFramework481 uses the same value without the option and gets
             // dotnet_too_old.
             PutMachineDword(kDotNetKey, WIDE("Release"), 528040);
         },
         {"--min-dotnet", "4.8"},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             EXPECT_EQ("4.8", machine["dotNet"]["minimum"].text);
             EXPECT_TRUE(machine["dotNet"]["meetsMinimum"].flag);
         }},
        {"NoDotNetAtAll",
         [](Scene& s) {
             s.RegisterPerUser();
             RemoveDotNetRelease();
         },
         {},
         "dotnet_missing",
         "No .NET Framework 4.5 or later is installed (HKLM\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full "
         "has no Release value); the add-in needs 4.8.1. Remedy: install .NET Framework 4.8.1 or later.",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             // A missing value must read as null and not as 0, which a script could take for a
             // release number.
             EXPECT_TRUE(machine["dotNet"]["release"].IsNull());
         },
         {"dotnet_missing"}},
        {"PolicyBlocksUnsignedAddinsSilently",
         [](Scene& s) {
             s.RegisterPerUser();
             PutDword(kUserPolicy + WIDE("\\Security"), WIDE("requireaddinsig"), 1);
             // The second value changes how Office refuses, not whether it does: the verdict says
             // that the user is not told. The next case leaves it out and expects the Trust Bar
             // wording, with the same state and cause id.
             PutDword(kUserPolicy + WIDE("\\Security"), WIDE("notbpromptunsignedaddin"), 1);
         },
         {},
         "unsigned_blocked",
         "A policy requires add-ins signed by a Trusted Publisher (Security\\requireaddinsig = 1) and {dll} is not "
         "signed: Office blocks it without telling the user (notbpromptunsignedaddin = 1). Remedy: install a signed "
         "Kestrane.dll, or ask the administrator to lift the policy.",
         {"unsigned_blocked"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             // Both values are reported as policies, and the requirement comes before the value
             // that qualifies it.
             ASSERT_EQ(2u, host["office"]["policies"].items.size());
             EXPECT_EQ("requireaddinsig", host["office"]["policies"][0]["kind"].text);
             EXPECT_EQ("HKCU", host["office"]["policies"][0]["hive"].text);
         }},
        {"PolicyRequiresSignedAddinsWithTheTrustBar",
         [](Scene& s) {
             s.RegisterPerUser();
             PutDword(kUserPolicy + WIDE("\\Security"), WIDE("requireaddinsig"), 1);
         },
         {},
         "unsigned_blocked",
         "A policy requires add-ins signed by a Trusted Publisher (Security\\requireaddinsig = 1) and {dll} is not "
         "signed: Office disables it and says so in the Trust Bar. Remedy: install a signed Kestrane.dll, or ask the "
         "administrator to lift the policy.",
         {"unsigned_blocked"},
         nullptr},
        {"PolicyListsTheAddinAsBlocked",
         [](Scene& s) {
             s.RegisterPerUser();
             // The policy editor writes the list's values as text.
             PutMachineText(WIDE("Software\\Policies\\Microsoft\\Office\\98.0\\Word\\Resiliency\\AddinList"),
                            WIDE("Kestrane.DOCXCOM.Addin"), WIDE("0"));
         },
         {},
         "policy_blocked",
         "A policy blocks the add-in: HKLM\\Software\\Policies\\Microsoft\\Office\\98.0\\Word\\Resiliency\\AddinList "
         "lists Kestrane.DOCXCOM.Addin with 0 (always blocked). Remedy: ask the administrator to set it to 1 (always "
         "enabled) or 2 (the user decides), or to remove it.",
         {"policy_blocked"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             // The entry was written as the text "0", so status has to read text as well as DWORD
             // values to reach this effect.
             EXPECT_EQ("the add-in is always blocked", host["office"]["policies"][0]["effect"].text);
         }},
        {"PolicyLoadsOnlyListedAddins",
         [](Scene& s) {
             s.RegisterPerUser();
             // Nothing is said about this add-in itself; it is refused because the list is
             // exclusive and does not contain it. The next case adds the entry and the refusal
             // goes away.
             PutDword(kUserPolicy + WIDE("\\Resiliency"), WIDE("restricttolist"), 1);
         },
         {},
         "policy_not_listed",
         "A policy lets only listed add-ins load (HKCU\\Software\\Policies\\Microsoft\\Office\\98.0\\Word\\Resiliency "
         "restricttolist = 1), and Kestrane.DOCXCOM.Addin is not in Resiliency\\AddinList. Remedy: ask the "
         "administrator to add Kestrane.DOCXCOM.Addin to the list of managed add-ins with 1 (always enabled).",
         {"policy_not_listed"},
         nullptr},
        {"PolicyListsTheAddinAsEnabled",
         [](Scene& s) {
             s.RegisterPerUser();
             PutDword(kUserPolicy + WIDE("\\Resiliency"), WIDE("restricttolist"), 1);
             // With 1 in the list the restriction above no longer applies. The cause policy_listed
             // is still reported, but it does not block and leaves the verdict at not_traced.
             PutDword(kUserPolicy + WIDE("\\Resiliency\\AddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"policy_listed"},
         nullptr},
        {"AssemblyCarriesTheMarkOfTheWeb",
         [](Scene& s) {
             s.RegisterPerUser();
             // Marks the assembly and not Kestrane.dll, because the refusal in question comes from
             // the .NET Framework. Zone 3 is the Internet zone.
             s.Mark(s.assembly, "3");
         },
         {},
         "mark_of_the_web",
         "1 file(s) in {folder} carry the Mark of the Web (Zone.Identifier ZoneId 3, Internet), so the .NET Framework "
         "refuses to load them (0x80131515): KestraneDOCXCOM.dll. Remedy: run `kestrane-diag unblock` (it removes the "
         "mark from the installation's files).",
         {"mark_of_the_web"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             const JsonNode& mark = host["registration"]["managedAssembly"]["markOfTheWeb"];
             EXPECT_TRUE(mark["present"].flag);
             EXPECT_EQ(3.0, mark["zoneId"].number);
             EXPECT_TRUE(mark["blocks"].flag);
             EXPECT_EQ(3u, host["installation"]["files"].items.size()) << "a stream is not a file of its own";
         }},
        {"MarkOfATrustedZoneDoesNotBlock",
         [](Scene& s) {
             s.RegisterPerUser();
             // Zone 2 is the trusted sites zone. The mark is present and shows in the JSON, but
             // blocks is false and no cause follows, so the zone decides and not the mere presence
             // of the stream.
             s.Mark(s.helper, "2");
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             const JsonNode& mark = host["registration"]["activationHelper"]["markOfTheWeb"];
             EXPECT_EQ(2.0, mark["zoneId"].number);
             EXPECT_FALSE(mark["blocks"].flag);
         }},
        {"FilesFromTwoReleases",
         [](Scene& s) {
             s.RegisterPerUser();
             WriteFile(s.helper, PeImageWithResources(Versioned(0x014C, 1)));
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {"versions_differ"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ(
                 "The files beside each other carry different versions: Kestrane.dll 1.2.3.4, "
                 "Kestrane.Activation.dll 1.1.3.4, KestraneDOCXCOM.dll 1.2.3.4.",
                 host["causes"][0]["text"].text);
         }},
        {"UnversionedFileIsNotCompared",
         [](Scene& s) {
             s.RegisterPerUser();
             PeImageParts parts = Versioned(0x014C);
             VersionResourceParts none;
             for (uint16_t& part : none.fileVersion) part = 0;
             parts.versionResource = VersionResource(none);
             WriteFile(s.assembly, PeImageWithResources(parts));
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("0.0.0.0", host["registration"]["managedAssembly"]["pe"]["version"]["fileVersion"].text);
         }},
        {"FailedStepWithTheLikelyCause",
         [](Scene& s) {
             s.RegisterPerUser();
             s.Mark(s.assembly, "3");
             // Diagnostics are switched on before the step is traced, as in the real sequence;
             // this turns the verdict from not_traced into one about the recorded step.
             SetSwitch(DOCX_SPEC, true);
             // The HRESULT is the one the marked file leads to, 0x80131515. Because the two agree,
             // the verdict names the mark as the likely cause of the failed step.
             TraceStep(DOCX_SPEC, WIDE("managed_load_exception"), WIDE("ERROR"), WIDE("Operation is not supported."),
                       static_cast<HRESULT>(0x80131515), WIDE(""));
         },
         {},
         "failed",
         "loading stopped at managed_load_exception: the managed runtime raised an error during activation "
         "(0x80131515 COR_E_NOTSUPPORTED); likely cause: 1 file(s) in {folder} carry the Mark of the Web "
         "(Zone.Identifier ZoneId 3, Internet), so the .NET "
         "Framework refuses to load them (0x80131515): KestraneDOCXCOM.dll. Remedy: run `kestrane-diag unblock` (it "
         "removes the mark from the installation's files).",
         {"mark_of_the_web"},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             EXPECT_EQ("COR_E_NOTSUPPORTED", host["latestStep"]["LastHResultName"].text);
             // The mark alone would give the state mark_of_the_web. Once a step has failed, the
             // trace leads and the mark becomes its explanation.
             EXPECT_EQ("failed", host["verdict"]["traceState"].text);
         }},
        // Nothing registered: that is the verdict, with every step to take,
        // whatever else the machine lacks.
        {"NothingRegistered",
         [](Scene&) { RemoveDotNetRelease(); },
         {},
         "not_registered",
         "The add-in is not registered for Word: no class {44D7E739-2B37-4D6B-BB95-93D2BA784A2F} under HKCU or HKLM "
         "Software\\Classes names a DLL. Remedy: run `kestrane-diag register DOCX` (or install the MSI), then "
         "`kestrane-diag enable DOCX`, start Word and run `kestrane-diag status DOCX` again.",
         {"not_registered"},
         nullptr,
         {"dotnet_missing"}},
        // A missing assembly explains itself: no cause of the machine is blamed.
        {"MissingAssemblyIsItsOwnCause",
         [](Scene& s) {
             s.RegisterPerUser();
             // The Framework is missing as well, so there is something that could be blamed
             // wrongly. The verdict must not mention it, although dotnet_missing stays in the
             // machine's list.
             RemoveDotNetRelease();
             SetSwitch(DOCX_SPEC, true);
             // The assembly is still on disk; only the recorded step says that it is missing, so
             // the verdict is taken from the trace. The last argument of TraceStep comes back in
             // the verdict as the next step.
             TraceStep(DOCX_SPEC, WIDE("managed_load_missing_assembly"), WIDE("ERROR"), FromUtf8(s.assembly),
                       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                       WIDE("Verify installer payload for this host folder."));
         },
         {},
         "failed",
         "loading stopped at managed_load_missing_assembly: the managed add-in assembly is missing beside the DLL "
         "(0x80070002 HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)); next step: Verify installer payload for this host "
         "folder.",
         {},
         nullptr,
         {"dotnet_missing"}},
        // A runtime that cannot be started fits a missing Framework.
        {"RuntimeThatCannotStartFitsTheMissingFramework",
         [](Scene& s) {
             s.RegisterPerUser();
             RemoveDotNetRelease();
             SetSwitch(DOCX_SPEC, true);
             // Same machine as in the case before, but 0x80131700 says that the runtime could not
             // be loaded. That fits the missing Framework, so here it is named as the likely
             // cause.
             TraceStep(DOCX_SPEC, WIDE("managed_load_exception"), WIDE("ERROR"), WIDE("CLR v4.0.30319 did not start."),
                       static_cast<HRESULT>(0x80131700), WIDE(""));
         },
         {},
         "failed",
         "loading stopped at managed_load_exception: the managed runtime raised an error during activation "
         "(0x80131700 CLR_E_SHIM_RUNTIMELOAD); likely cause: No .NET Framework 4.5 or later is installed "
         "(HKLM\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full has no Release value); the add-in "
         "needs 4.8.1. Remedy: install .NET Framework 4.8.1 or later.",
         {},
         nullptr,
         {"dotnet_missing"}},
        // An activation that got through proves a runtime runs the add-in,
        // whatever the Framework's registry says: a note, never the verdict.
        {"ASuccessfulActivationProvesTheRuntime",
         [](Scene& s) {
             s.RegisterPerUser();
             RemoveDotNetRelease();
             SetSwitch(DOCX_SPEC, true);
             // Three steps in the order of a good start. The verdict quotes the last one,
             // on_connection, so their order matters.
             TraceStep(DOCX_SPEC, TraceStage::ManagedLoadStart, TraceStatus::Info, WIDE("Beginning."), S_OK, WIDE(""));
             TraceStep(DOCX_SPEC, TraceStage::ManagedLoadComplete, TraceStatus::Success, WIDE("Ready."), S_OK,
                       WIDE(""));
             TraceStep(DOCX_SPEC, TraceStage::OnConnection, TraceStatus::Success, WIDE("Connected."), S_OK, WIDE(""));
         },
         {},
         "loaded",
         "the managed add-in is loaded and Office is calling it (latest step on_connection SUCCESS)",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             ASSERT_EQ(1u, machine["causes"].items.size());
             // The same finding that makes the verdict in NoDotNetAtAll is lowered to info here,
             // because the trace contradicts it.
             EXPECT_EQ("info", machine["causes"][0]["severity"].text);
             EXPECT_NE(std::string::npos, machine["causes"][0]["text"].text.find("latest activation succeeded"));
         },
         {"dotnet_missing"}},
        // Office hands over the task pane factory once the add-in runs: an
        // add-in without panes has the latest step INFO there and is loaded.
        {"AddinWithoutTaskPanesIsLoaded",
         [](Scene& s) {
             s.RegisterPerUser();
             SetSwitch(DOCX_SPEC, true);
             TraceStep(DOCX_SPEC, TraceStage::OnConnection, TraceStatus::Success, WIDE("Connected."), S_OK, WIDE(""));
             // The step has status Info and not Success. Taken by itself it could look like an
             // unfinished start; the verdict must count reaching this stage as loaded.
             TraceStep(DOCX_SPEC, TraceStage::CtpFactoryAvailable, TraceStatus::Info,
                       WIDE("The managed Connect does not implement ICustomTaskPaneConsumer."), S_OK, WIDE(""));
         },
         {},
         "loaded",
         "the managed add-in is loaded and Office is calling it (latest step ctp_factory_available INFO)",
         {},
         nullptr,
         {}},
        {"FailingTaskPaneFactoryCallIsNamed",
         [](Scene& s) {
             s.RegisterPerUser();
             SetSwitch(DOCX_SPEC, true);
             // The same stage as in the case above, now with status Error: the status decides
             // between loaded and failed.
             TraceStep(DOCX_SPEC, TraceStage::CtpFactoryAvailable, TraceStatus::Error,
                       WIDE("Managed CTPFactoryAvailable returned failure."), static_cast<HRESULT>(0x80020009),
                       WIDE("Task panes could not be created."));
         },
         {},
         "failed",
         "loading stopped at ctp_factory_available: the add-in's CTPFactoryAvailable returned a failure: its task "
         "panes are missing (0x80020009 DISP_E_EXCEPTION); next step: Task panes could not be created.",
         {},
         nullptr,
         {}},
        // Office makes a pane's control after the add-in asked for the pane.
        {"TaskPaneControlMadeIsLoaded",
         [](Scene& s) {
             s.RegisterPerUser();
             SetSwitch(DOCX_SPEC, true);
             // The control's step is the sole one recorded. Status must conclude from it that the
             // add-in runs, without an on_connection step before it.
             TraceStep(DOCX_SPEC, TraceStage::TaskPaneControlCreate, TraceStatus::Success,
                       WIDE("Kestrane.DOCXCOM.TaskPane (KestraneDOCX.TaskPaneControl)"), S_OK, WIDE(""));
         },
         {},
         "loaded",
         "the managed add-in is loaded and Office is calling it (latest step task_pane_control_create SUCCESS)",
         {},
         nullptr,
         {}},
        {"TaskPaneControlThatCannotBeMadeIsNamed",
         [](Scene& s) {
             s.RegisterPerUser();
             SetSwitch(DOCX_SPEC, true);
             // The exception's text is passed as the message, but the verdict does not quote it:
             // it gives the stage's own explanation, the HRESULT with its name, and the next step.
             TraceStep(DOCX_SPEC, TraceStage::TaskPaneControlCreate, TraceStatus::Error,
                       WIDE("System.TypeLoadException: KestraneDOCX.TaskPaneControl"), static_cast<HRESULT>(0x80131522),
                       WIDE("The task pane control type was not found or could not be created."));
         },
         {},
         "failed",
         "loading stopped at task_pane_control_create: the task pane control could not be created: the pane stays "
         "empty (0x80131522 COR_E_TYPELOAD); next step: The task pane control type was not found or could not be "
         "created.",
         {},
         nullptr,
         {}},
        // Where 4.8.1 cannot be installed, installing it is no remedy.
        {"ServerThatCannotTakeTheFramework481",
         [](Scene& s) {
             s.RegisterPerUser();
             PutMachineDword(kDotNetKey, WIDE("Release"), 528040);
             // The build number is stored as text and reported as a number. Windows Server 2019
             // shares build 17763 with a Windows 10 release, so InstallationType below is needed
             // to name the system correctly.
             PutMachineText(kWindowsVersionKey, WIDE("CurrentBuildNumber"), WIDE("17763"));
             PutMachineText(kWindowsVersionKey, WIDE("InstallationType"), WIDE("Server"));
         },
         {},
         "dotnet_too_old",
         ".NET Framework 4.8 (release 528040) is older than the 4.8.1 the add-in needs. Remedy: .NET Framework "
         "4.8.1 "
         "cannot be installed on Windows Server 2019 (build 17763); 4.8 is the newest there. Install 4.8 and ask "
         "the "
         "add-in's vendor for a build that runs on it (`kestrane-diag status --min-dotnet 4.8` then checks against "
         "it), or move to Windows 10 21H2, Windows 11 or Windows Server 2022 or later.",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             EXPECT_EQ(17763.0, machine["windows"]["build"].number);
             EXPECT_EQ("Server", machine["windows"]["installationType"].text);
         },
         {"dotnet_too_old"}},
        {"LongTermServicingWindows10Of2016",
         [](Scene& s) {
             s.RegisterPerUser();
             PutMachineDword(kDotNetKey, WIDE("Release"), 528040);
             // Build 14393 belongs to Windows Server 2016 too; "Client" makes it Windows 10 1607.
             // The remedy is otherwise the one of the server case, so the two cases together check
             // that the name follows both values.
             PutMachineText(kWindowsVersionKey, WIDE("CurrentBuildNumber"), WIDE("14393"));
             PutMachineText(kWindowsVersionKey, WIDE("InstallationType"), WIDE("Client"));
         },
         {},
         "dotnet_too_old",
         ".NET Framework 4.8 (release 528040) is older than the 4.8.1 the add-in needs. Remedy: .NET Framework "
         "4.8.1 "
         "cannot be installed on Windows 10 1607 (LTSB 2016) (build 14393); 4.8 is the newest there. Install 4.8 "
         "and "
         "ask the add-in's vendor for a build that runs on it (`kestrane-diag status --min-dotnet 4.8` then checks "
         "against it), or move to Windows 10 21H2, Windows 11 or Windows Server 2022 or later.",
         {},
         nullptr,
         {"dotnet_too_old"}},
        // Cloud Policy overrides Group Policy: its list entry is the one that counts.
        {"CloudPolicyOverridesGroupPolicy",
         [](Scene& s) {
             s.RegisterPerUser();
             PutDword(kUserPolicy + WIDE("\\Resiliency\\AddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
             // Group Policy enables the add-in with 1 and Cloud Policy blocks it with 0. The
             // verdict has to quote the Cloud path, and policy_listed, which the 1 alone would
             // give, must not appear.
             PutString(kCloudPolicy + WIDE("\\Resiliency\\AddinList"), WIDE("Kestrane.DOCXCOM.Addin"), WIDE("0"));
         },
         {},
         "policy_blocked",
         "A policy blocks the add-in: HKCU\\Software\\Policies\\Microsoft\\Cloud\\Office\\98.0\\Word\\Resiliency\\"
         "AddinList lists Kestrane.DOCXCOM.Addin with 0 (always blocked). Remedy: ask the administrator to set it to "
         "1 (always enabled) or 2 (the user decides), or to remove it.",
         {"policy_blocked"},
         nullptr},
        {"CloudPolicyLiftsTheSigningRequirement",
         [](Scene& s) {
             s.RegisterPerUser();
             PutMachineDword(WIDE("Software\\Policies\\Microsoft\\Office\\98.0\\Word\\Security"),
                             WIDE("requireaddinsig"), 1);
             // Here the Cloud setting is the milder one: 0 cancels the machine's 1 even though it
             // lies in the user's hive. The DLL is unsigned, so without the override the state
             // would be unsigned_blocked.
             PutDword(kCloudPolicy + WIDE("\\Security"), WIDE("requireaddinsig"), 0);
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode& host, const JsonNode&, const Scene&) {
             // The overridden setting is still reported beside the one that counts, so that
             // support can see both.
             EXPECT_EQ(2u, host["office"]["policies"].items.size());
         }},
        {"BindingLogIsOn",
         [](Scene& s) {
             s.RegisterPerUser();
             // The binding log does not hinder loading, so the verdict stays as it is and
             // fusion_log_on appears under machine alone.
             PutMachineDword(WIDE("Software\\Microsoft\\Fusion"), WIDE("LogFailures"), 1);
             PutMachineText(WIDE("Software\\Microsoft\\Fusion"), WIDE("LogPath"), WIDE("C:\\FusionLog\\"));
         },
         {},
         "not_traced",
         "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
         {},
         [](const JsonNode&, const JsonNode& machine, const Scene&) {
             EXPECT_TRUE(machine["fusionLog"]["on"].flag);
             EXPECT_EQ("C:\\FusionLog\\", machine["fusionLog"]["LogPath"].text);
         },
         {"fusion_log_on"}},
    };
#ifndef _WIN32
    // The processor's architecture is in the session's environment, which a
    // Windows machine's own processes live by: planted only in the posix
    // registry.
    cases.insert(
        cases.end(),
        {
            {"WindowsOnArm",
             [](Scene& s) {
                 s.RegisterPerUser();
                 // The architecture is a property of the machine: the remedy about x64 files goes
                 // to the machine's causes, and the host's verdict does not change.
                 PutMachineText(WIDE("System\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                                WIDE("PROCESSOR_ARCHITECTURE"), WIDE("ARM64"));
             },
             {},
             "not_traced",
             "no step recorded; diagnostics are off: run `kestrane-diag enable DOCX`, start Office and look again",
             {},
             [](const JsonNode&, const JsonNode& machine, const Scene&) {
                 EXPECT_EQ("ARM64", machine["windows"]["architecture"].text);
                 EXPECT_EQ("install the x64 Kestrane (the win-x64 files or the -x64 MSI), never the x86 one.",
                           machine["causes"][0]["remedy"].text);
             },
             {"arm64_windows"}},
        });
#endif
    return cases;
}

using RefusalParam = std::tuple<Backend, RefusalCase>;

// Gives names made of the case, an underscore and the backend, so one case can be picked with a
// test filter. BackendName expects the parameter info of a plain Backend, so one is put together
// in braces from the first half of the tuple.
std::string RefusalName(const ::testing::TestParamInfo<RefusalParam>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + BackendName({std::get<0>(info.param), info.index});
}

// Derives from DiagFixture, not from DiagTest, because the parameter is a pair of backend and case
// and not a backend alone. SetUp therefore has to unpack the backend itself.
class RefusalTest : public DiagFixture, public ::testing::WithParamInterface<RefusalParam> {
protected:
    // Runs before the test body, so the healthy machine is in place when Scene and arrange add to
    // it.
    void SetUp() override { SetUpBackend(std::get<0>(GetParam())); }
    void TearDown() override { TearDownBackend(); }
};

// Runs status twice on one arranged machine, first with --json for the exact checks, then as text.
// Both runs must tell the same verdict, since scripts read the one and people the other.
TEST_P(RefusalTest, StatusNamesTheCauseAndItsRemedy) {
    const RefusalCase& c = std::get<1>(GetParam());
    Scene scene;
    c.arrange(scene);
    // An ASSERT that fails in a helper returns from that helper only. Without this line the test
    // would go on with a half-arranged machine and report misleading differences.
    if (HasFatalFailure()) return;

    // "--json" has to stay at index 2: the text run further down erases that element and keeps
    // whatever the case added behind it, such as --min-dotnet 4.8.
    std::vector<std::string> args = {"status", "DOCX", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Taken after arrange, so the comparison below covers what status does and nothing else.
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand(args);
    // Status exits with 0 even when its verdict is a refusal: it did its work by finding out.
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(before, DumpRegistry()) << "status wrote to the registry";
    JsonNode document = ParseOutput(run);
    // A reference into `document`, which therefore has to stay alive until the last check.
    const JsonNode& host = document["hosts"][0];
    EXPECT_EQ(c.state, host["verdict"]["state"].text);
    EXPECT_EQ(scene.Expand(c.verdict), host["verdict"]["text"].text);
    std::vector<std::string> ids;
    for (const auto& cause : host["causes"].items) ids.push_back(cause["id"].text);
    // The expected ids are turned into strings first; comparing vectors of const char* would
    // compare addresses and not text.
    EXPECT_EQ(std::vector<std::string>(c.causes.begin(), c.causes.end()), ids);
    for (const auto& cause : host["causes"].items) {
        EXPECT_FALSE(cause["text"].text.empty());
        EXPECT_TRUE(cause["severity"].text == "blocking" || cause["severity"].text == "warning" ||
                    cause["severity"].text == "info")
            << cause["severity"].text;
    }
    std::vector<std::string> machineIds;
    for (const auto& cause : document["machine"]["causes"].items) machineIds.push_back(cause["id"].text);
    EXPECT_EQ(std::vector<std::string>(c.machineCauses.begin(), c.machineCauses.end()), machineIds);
    // Comes after the general checks, so a wrong verdict is already reported if a field lookup
    // here goes wrong.
    if (c.fields) c.fields(host, document["machine"], scene);

    // The text output says the same.
    args.erase(args.begin() + 2);
    DiagRun text = RunDiagCommand(args);
    EXPECT_EQ(0, text.code);
    // The label in front and the line break behind make sure that the verdict fills its line, with
    // nothing added or cut off.
    EXPECT_NE(std::string::npos, text.out.find("  verdict: " + scene.Expand(c.verdict) + "\n")) << text.out;
}

// Pairs each backend with each case, so a new row in the table is tested on all backends without
// further work.
INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest,
                         ::testing::Combine(::testing::ValuesIn(TestBackends()), ::testing::ValuesIn(RefusalCases())),
                         RefusalName);

}  // namespace

// A signed DLL under the signing policy: the verdict no longer blocks, and
// status names the signer, whom the Trusted Publishers must hold.
namespace {

#ifndef _WIN32
// Signs `file` with a key made for this run and returns the path of the signed copy, leaving the
// input as it is. It needs openssl and osslsigncode on the path. EXPECT is used because ASSERT
// cannot stand in a function that returns a value.
std::string SignedCopy(const ScratchFolder& folder, const std::string& file) {
    const std::string key = folder.File("key.pem"), cert = folder.File("cert.pem"), out = folder.File("signed.dll");
    // The certificate is self-signed, so no Trusted Publisher list holds it. That does not matter
    // here: status names the signer and does not check the trust.
    EXPECT_EQ(0, std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + key + " -out " + cert +
                              " -subj '/CN=Kestrane Policy Test' >/dev/null 2>&1")
                                 .c_str()));
    EXPECT_EQ(0, std::system(("osslsigncode sign -certs " + cert + " -key " + key + " -in " + file + " -out " + out +
                              " >/dev/null 2>&1")
                                 .c_str()));
    return out;
}
#endif

class SignedPolicyTest : public DiagTest {};
// Instantiates the test for the backends; without it the TEST_P below would have no parameters to
// run with.
KESTRANE_DIAG_BACKENDS(SignedPolicyTest);

TEST_P(SignedPolicyTest, ASignedDllUnderTheSigningPolicyIsNamedWithItsSigner) {
    Scene scene;
#ifdef _WIN32
    const std::string signedDll = SignedModulePath();
    // The organisation contains a comma, which the subject must show with a backslash so that it
    // is not read as the start of the next part.
    const std::string signer = "CN=Kestrane Test Signing, O=Kestrane\\, Tests, C=DE";
#else
    const std::string signedDll = SignedCopy(scene.folder, scene.dll);
    const std::string signer = "CN=Kestrane Policy Test";
#endif
    // Scene has already written an unsigned Kestrane.dll at this path, so overwriting has to be
    // allowed or the copy would throw. The registration names the same path and picks up the
    // signed file.
    std::filesystem::copy_file(signedDll, scene.dll, std::filesystem::copy_options::overwrite_existing);
    scene.RegisterPerUser();
    // The same two policy values as in PolicyBlocksUnsignedAddinsSilently. The signature is what
    // differs, so it must be what turns unsigned_blocked into a warning.
    PutDword(kUserPolicy + WIDE("\\Security"), WIDE("requireaddinsig"), 1);
    PutDword(kUserPolicy + WIDE("\\Security"), WIDE("notbpromptunsignedaddin"), 1);

    // Held by value: the parsed document is a temporary that ends with this statement, and a
    // reference into it would dangle.
    JsonNode host = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0];
    EXPECT_EQ("signed", host["registration"]["pe"]["signature"]["state"].text);
    EXPECT_EQ(signer, host["registration"]["pe"]["signature"]["subject"].text);
    EXPECT_EQ("not_traced", host["verdict"]["state"].text) << host["verdict"]["text"].text;
    // The build's signed DLL carries a version of its own (7.6.5.4): then the
    // versions differ as well, which comes after.
    ASSERT_GE(host["causes"].items.size(), 1u);
    // The index is covered by the size check above. The comparison is with the first cause and not
    // with the whole list, because a second cause may follow on Windows.
    EXPECT_EQ("signed_policy", host["causes"][0]["id"].text);
    EXPECT_EQ("warning", host["causes"][0]["severity"].text);
    EXPECT_EQ("A policy requires add-ins signed by a Trusted Publisher (Security\\requireaddinsig = 1); " + scene.dll +
                  " is signed by " + signer +
                  ", whose certificate must be among the Trusted Publishers (not checked here).",
              host["causes"][0]["text"].text);
    // The text shows the DLL's signer; its neighbours are not signed.
    DiagRun text = RunDiagCommand({"status", "DOCX"});
    EXPECT_NE(std::string::npos, text.out.find(", signed by " + signer)) << text.out;
}

}  // namespace

// A host with task panes: Office creates the pane's control by its ProgId,
// so status checks the ProgId's class and that class's DLL against the
// add-in's, and says what is missing or points elsewhere. Kestrane's own
// hosts have no control: the test host is Word with one, handed to status
// directly.
namespace {

// The same class id stands in kControlClsid and in the expected texts, and has to agree with the
// control of kWordWithPanes, since status looks the class up by it.
const WString kControlClass = WIDE("Software\\Classes\\CLSID\\{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}\\InprocServer32");
// COM resolves a ProgId through the default value of its CLSID subkey. This key and kControlClass
// are planted separately, so a case can break either link of the chain.
const WString kControlProgId = WIDE("Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID");
const WChar* const kControlClsid = WIDE("{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}");
// Shared by the four kinds of fault below, missing or elsewhere: registering again writes both the
// class and the ProgId, so one remedy fits them.
constexpr char kControlRemedy[] =
    "run `kestrane-diag register DOCX` (or install the MSI again), then start Word again.";

// The control's class and its ProgId as `register` writes them, naming `dll`.
void RegisterControlClass(const std::string& dll) {
    // Writes the class without the ProgId. ProgIdMissing calls this directly; the other cases go
    // through RegisterControl, which adds the ProgId.
    PutString(kControlClass, nullptr, FromUtf8(dll));
    PutString(kControlClass, WIDE("ThreadingModel"), WIDE("Apartment"));
}
void RegisterControl(const std::string& dll) {
    RegisterControlClass(dll);
    PutString(kControlProgId, nullptr, kControlClsid);
}

// The row for a host with a task pane control. It differs from RefusalCase in what it pins down:
// the control's own cause and a line of the text output, in place of the host's verdict.
struct ControlCase {
    const char* name;
    std::function<void(Scene&)> arrange;
    // Covers the host's causes as a whole, so a case with an empty list also proves that the
    // control adds no cause of its own.
    std::vector<const char*> causes;  // every cause's id, in order
    const char* text;                 // the control's cause, whole; {dll} stands for the scene's; null for none
    std::function<void(const JsonNode& control, const Scene&)> fields;
    const char* shown;  // a line of the text output; {dll} as above
};

// Serves the same purpose as the overload for RefusalCase: a failure shows the case's name.
void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

std::vector<ControlCase> ControlCases() {
    return {
        {"RegisteredAsPlanned",
         [](Scene& s) {
             // The add-in itself is registered properly here and in the cases that follow up to
             // the last one, so whatever cause appears must come from the control.
             s.RegisterPerUser();
             RegisterControl(s.dll);
         },
         {},
         nullptr,
         [](const JsonNode& control, const Scene& s) {
             EXPECT_EQ("{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}", control["clsid"].text);
             EXPECT_EQ("Kestrane.DOCXCOM.TaskPane", control["progId"].text);
             EXPECT_EQ("HKCU", control["registration"]["hive"].text);
             EXPECT_EQ(s.dll, control["registration"]["file"].text);
             EXPECT_TRUE(control["registration"]["fileExists"].flag);
             EXPECT_EQ("Apartment", control["registration"]["threadingModel"].text);
             // The control lives in the add-in's own DLL, so status compares the two registered
             // paths and not just whether the file exists.
             EXPECT_TRUE(control["registration"]["sameFileAsAddin"].flag);
             EXPECT_EQ("HKCU", control["progIdEntry"]["hive"].text);
             EXPECT_TRUE(control["progIdEntry"]["namesControl"].flag);
         },
         "    file {dll}: exists, the add-in's\n"},
        {"NeitherClassNorProgId",
         [](Scene& s) { s.RegisterPerUser(); },
         {"task_pane_control_not_registered"},
         "The task pane control is not registered for Word: neither its ProgId Kestrane.DOCXCOM.TaskPane nor its "
         "class {3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019} is registered under HKCU or HKLM Software\\Classes, so the "
         "add-in loads but its task panes stay empty.",
         [](const JsonNode& control, const Scene&) {
             EXPECT_TRUE(control["registration"].IsNull());
             EXPECT_TRUE(control["progIdEntry"].IsNull());
         },
         "  task pane control {3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}: not registered (no file named under HKCU or "
         "HKLM Software\\Classes\\CLSID\\{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}\\InprocServer32)\n"},
        {"ProgIdMissing",
         [](Scene& s) {
             s.RegisterPerUser();
             // The class is complete and the ProgId is absent. Since Office starts from the
             // ProgId, this must count as not registered, with a text that tells it apart from the
             // case above.
             RegisterControlClass(s.dll);
         },
         {"task_pane_control_not_registered"},
         "The task pane control is not registered for Word: Office creates it by its ProgId "
         "Kestrane.DOCXCOM.TaskPane, and no HKCU or HKLM Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID names "
         "its class, so the add-in loads but its task panes stay empty.",
         [](const JsonNode& control, const Scene&) {
             EXPECT_FALSE(control["registration"].IsNull());
             EXPECT_TRUE(control["progIdEntry"].IsNull());
         },
         "    ProgId Kestrane.DOCXCOM.TaskPane: not registered (no HKCU or HKLM "
         "Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID)\n"},
        {"ClassNamesNoDll",
         [](Scene& s) {
             s.RegisterPerUser();
             RegisterControl(s.dll);
             // Blanks the DLL path after a full registration: the key and its ThreadingModel still
             // exist, but a class without a file counts as not registered. The ProgId stays
             // correct and is shown as such.
             PutString(kControlClass, nullptr, WIDE(""));
         },
         {"task_pane_control_not_registered"},
         "The task pane control is not registered for Word: no class {3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019} under "
         "HKCU or HKLM Software\\Classes names a DLL, so the add-in loads but its task panes stay empty.",
         nullptr,
         "    ProgId Kestrane.DOCXCOM.TaskPane: HKCU\\Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID = "
         "{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}\n"},
        {"ProgIdNamesAnotherClass",
         [](Scene& s) {
             s.RegisterPerUser();
             RegisterControl(s.dll);
             // Redirects the ProgId after RegisterControl, so the class still names the right DLL.
             // The fault lies in the link between them, which the last check below confirms.
             PutString(kControlProgId, nullptr, WIDE("{00000000-1111-2222-3333-444444444444}"));
         },
         {"task_pane_control_elsewhere"},
         "The task pane control of Word is registered elsewhere: "
         "HKCU\\Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID names {00000000-1111-2222-3333-444444444444}, "
         "not the control's class {3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}, so its task panes would not show this "
         "installation's control.",
         [](const JsonNode& control, const Scene&) {
             EXPECT_EQ("{00000000-1111-2222-3333-444444444444}", control["progIdEntry"]["clsid"].text);
             EXPECT_FALSE(control["progIdEntry"]["namesControl"].flag);
             EXPECT_TRUE(control["registration"]["sameFileAsAddin"].flag);
         },
         "    ProgId Kestrane.DOCXCOM.TaskPane: HKCU\\Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID = "
         "{00000000-1111-2222-3333-444444444444}, another class\n"},
        // Another copy of the module, an older installation's, say.
        {"ClassInAnotherDll",
         [](Scene& s) {
             s.RegisterPerUser();
             // The named file does not exist on the test machine, yet the cause is
             // task_pane_control_elsewhere: that the path is not the add-in's weighs more than
             // that the file is missing. The text line reports both.
             RegisterControl("C:\\Program Files\\Kestrane 0.9\\Kestrane.dll");
         },
         {"task_pane_control_elsewhere"},
         "The task pane control of Word is registered elsewhere: HKCU\\Software\\Classes\\CLSID\\"
         "{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}\\InprocServer32 names C:\\Program Files\\Kestrane 0.9\\Kestrane.dll, "
         "not the add-in's {dll}, so its task panes would not show this installation's control.",
         [](const JsonNode& control, const Scene&) {
             EXPECT_FALSE(control["registration"]["fileExists"].flag);
             EXPECT_FALSE(control["registration"]["sameFileAsAddin"].flag);
             // Excludes null, whose flag would also read as false: the comparison was made and its
             // answer is no.
             EXPECT_FALSE(control["registration"]["sameFileAsAddin"].IsNull());
         },
         "    file C:\\Program Files\\Kestrane 0.9\\Kestrane.dll: missing, not the add-in's\n"},
        // Windows compares paths ignoring case.
        {"SameDllInOtherCase",
         [](Scene& s) {
             s.RegisterPerUser();
             // The file name alone has a capital K, so the two spellings do differ. The paths must
             // be compared as text without case, since on a case-sensitive file system the
             // lower-case path need not exist.
             RegisterControl(Lower(s.dll));
         },
         {},
         nullptr,
         [](const JsonNode& control, const Scene&) { EXPECT_TRUE(control["registration"]["sameFileAsAddin"].flag); },
         nullptr},
        // COM merges the machine's classes below the user's.
        {"RegisteredMachineWide",
         [](Scene& s) {
             s.RegisterPerUser();
             // The add-in is registered for the user and its control for the machine. The DLL is
             // the same, so no cause follows; the hive is reported for each entry by itself.
             PutMachineText(kControlClass, nullptr, FromUtf8(s.dll));
             PutMachineText(kControlProgId, nullptr, kControlClsid);
         },
         {},
         nullptr,
         [](const JsonNode& control, const Scene&) {
             EXPECT_EQ("HKLM", control["registration"]["hive"].text);
             EXPECT_EQ("HKLM", control["progIdEntry"]["hive"].text);
             // ThreadingModel was left out above on purpose of this check: a missing value is null
             // in the JSON and "(not set)" in the text, and it is no cause.
             EXPECT_TRUE(control["registration"]["threadingModel"].IsNull());
         },
         "    ThreadingModel: (not set)\n"},
        // Registering is the remedy already: the control is not said again.
        {"NothingRegistered",
         [](Scene&) {},
         {"not_registered"},
         nullptr,
         [](const JsonNode& control, const Scene&) {
             EXPECT_TRUE(control["registration"].IsNull());
             // Looking up a member of a null node gives null again, so a reader can go down the
             // path without checking each level.
             EXPECT_TRUE(control["registration"]["sameFileAsAddin"].IsNull());
         },
         nullptr},
    };
}

using ControlParam = std::tuple<Backend, ControlCase>;

// Same scheme as RefusalName: case, underscore, backend.
std::string ControlName(const ::testing::TestParamInfo<ControlParam>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + BackendName({std::get<0>(info.param), info.index});
}

// Repeats the set-up of RefusalTest for the other parameter type; the backend is again the first
// half of the tuple.
class TaskPaneControlStatusTest : public DiagFixture, public ::testing::WithParamInterface<ControlParam> {
protected:
    void SetUp() override { SetUpBackend(std::get<0>(GetParam())); }
    void TearDown() override { TearDownBackend(); }
};

// Skips the command line and calls the gathering, the JSON and the text step by step, because the
// command does not know the test host. One StatusReport feeds both outputs, so they are checked
// against the same facts.
TEST_P(TaskPaneControlStatusTest, StatusChecksTheControlsProgIdAndClass) {
    const ControlCase& c = std::get<1>(GetParam());
    Scene scene;
    c.arrange(scene);
    if (HasFatalFailure()) return;

    const std::string before = DumpRegistry();
    // The host is handed over by address, together with fresh machine facts; the last argument is
    // left at its defaults.
    const diag::StatusReport report = diag::GatherStatus({&kWordWithPanes}, diag::GatherMachineFacts(), {});
    EXPECT_EQ(before, DumpRegistry()) << "status wrote to the registry";
    ASSERT_EQ(1u, report.hosts.size());
    // A reference into the report, which has to outlive both the JSON and the text made from it.
    const diag::HostStatus& status = report.hosts[0];
    std::string error;
    // The report is written out and parsed back, so the checks see what a reader of the JSON sees,
    // escaping included, through the same JsonNode as the cases above.
    const auto host = ParseJson(diag::DumpJson(diag::HostJson(status)), error);
    ASSERT_TRUE(host) << error;

    std::vector<std::string> ids;
    for (const auto& cause : (*host)["causes"].items) ids.push_back(cause["id"].text);
    EXPECT_EQ(std::vector<std::string>(c.causes.begin(), c.causes.end()), ids);
    const JsonNode* found = nullptr;
    for (const auto& cause : (*host)["causes"].items)
        if (cause["id"].text.rfind("task_pane_control_", 0) == 0) found = &cause;
    // A null text means that no control cause is expected; the comparison of ids above has then
    // already shown that none was reported.
    if (c.text) {
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(scene.Expand(c.text), (*found)["text"].text);
        EXPECT_EQ("warning", (*found)["severity"].text);
        EXPECT_EQ(kControlRemedy, (*found)["remedy"].text);
    }
    // Has is asked before the lookup, because a missing member and one that is null would look
    // alike to the checks in `fields`.
    ASSERT_TRUE((*host).Has("taskPaneControl"));
    if (c.fields) c.fields((*host)["taskPaneControl"], scene);

    std::ostringstream text;
    diag::PrintHost(status, text);
    if (c.text) {
        // The warning and its remedy are searched as one piece, so they must stand on neighbouring
        // lines and in this order.
        EXPECT_NE(std::string::npos,
                  text.str().find("  warning: " + scene.Expand(c.text) + "\n    remedy: " + kControlRemedy + "\n"))
            << text.str();
    }
    // Cases without a line of their own leave this null; their JSON checks are enough.
    if (c.shown) {
        EXPECT_NE(std::string::npos, text.str().find(scene.Expand(c.shown))) << text.str();
    }
}

// Crosses the control cases with the same backends as the refusal cases.
INSTANTIATE_TEST_SUITE_P(Cases, TaskPaneControlStatusTest,
                         ::testing::Combine(::testing::ValuesIn(TestBackends()), ::testing::ValuesIn(ControlCases())),
                         ControlName);

}  // namespace

}  // namespace kestrane
