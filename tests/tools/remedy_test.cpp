// The commands that apply a remedy change exactly what they say: reenable,
// unblock and fusionlog, with the registry and the folder dumped before and
// after. And DisabledItems values off the layout are reported, never
// rewritten, whatever their number, shape or type.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/file_system.h"
#include "platform/testing/file_streams.h"
#include "platform/unique_hkey.h"
#include "tests/support/lower.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"

#ifndef _WIN32
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// Runs the diagnostic tool's remedy commands against a prepared registry and scratch folders, then
// checks the exit code, the printed text and the state left behind. The fixture registers a
// scratch DLL as the Word add-in's class; a test plants its values, dumps the state, runs a
// command, dumps again and compares. Entries and Minus turn two dumps into what went and what
// came, while Entry, Hex and Dword build the expected lines in the dump's own format and must
// follow it if it changes. The first dump has to come after the planting and before the command,
// or the test's own writes count as the command's.
const WString kWordAddin = WIDE("Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin");
const WString kExcelAddin = WIDE("Software\\Microsoft\\Office\\Excel\\Addins\\Kestrane.XLSXCOM.Addin");
// Two Office versions, so that a test can tell a write made for each version from one made for a
// single version.
const WString kResiliency98 = WIDE("Software\\Microsoft\\Office\\98.0\\Word\\Resiliency");
const WString kResiliency97 = WIDE("Software\\Microsoft\\Office\\97.0\\Word\\Resiliency");
// SetUp points this class at the scratch DLL. That registration decides which path counts as ours
// in reenable and which folder unblock takes when it is given none.
const WString kDocxClass = WIDE("Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}\\InprocServer32");
const WString kFusion = WIDE("Software\\Microsoft\\Fusion");

// A dump as "[key] value line" entries, so that two dumps compare value by value.
std::multiset<std::string> Entries(const std::string& dump) {
    // A multiset, because HKCU and HKLM may dump the same key path with the same value; a set
    // would merge the two and hide the loss of one.
    std::multiset<std::string> entries;
    std::string key;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        // A last line without a line break runs to the end of the dump; start then passes the size
        // and the loop ends.
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            key = line;
            // The key line counts as an entry of its own, so a key that appears or vanishes
            // without values still shows in a comparison.
            entries.insert(key);
        } else if (!line.empty()) {
            // Each value carries its key in front, so equal values under different keys stay
            // distinct.
            entries.insert(key + line);
        }
    }
    return entries;
}

// What `a` holds beyond `b`, counted by multiplicity: an entry twice in `a` and once in `b` stays
// once. set_difference needs both inputs sorted, which a multiset guarantees.
std::multiset<std::string> Minus(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::multiset<std::string> rest;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.begin()));
    return rest;
}

// A space and two lower-case digits for each byte, so {2, 0} gives " 02 00" and no bytes give an
// empty text.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        // Room for the space, two digits and the terminating NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", b);
        text += hex;
    }
    return text;
}

// One dump entry as DumpRegistry writes it.
// Appended piece by piece: gcc 12 at -O3 warns of an overlapping copy in
// "[" + text (-Wrestrict).
std::string Entry(const WString& key, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes) {
    // For LoadBehavior holding Dword(2) the result is the key in brackets, two spaces, then
    // "LoadBehavior" in quotes and `type 4: 02 00 00 00`. The two spaces belong to the value line,
    // which is why Entries can join key and line with nothing between them.
    std::string entry = "[";
    entry += ToUtf8(key);
    entry += "]  \"";
    entry += ToUtf8(name);
    entry += "\" type ";
    entry += std::to_string(type);
    entry += ':';
    entry += Hex(bytes);
    return entry;
}
// Least significant byte first, as the registry stores a REG_DWORD: 9 becomes 09 00 00 00.
std::vector<uint8_t> Dword(DWORD value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

// Every file below `folder` with its bytes; Wine and the posix layer show a
// file's stream as a file of its own ("a.dll:Zone.Identifier").
std::map<std::string, std::string> DumpFolder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders are skipped, so a comparison of two dumps does not notice an empty folder that
        // came or went.
        if (!entry.is_regular_file()) continue;
        // Keys are relative with forward slashes on every platform, such as "sub/deep.dll".
        files[entry.path().lexically_relative(folder).generic_string()] = ReadFile(entry.path());
    }
    return files;
}

// Gives each test a folder with a DLL in it, registered as the Word add-in's in-process server.
// Tests plant further values themselves.
class RemedyTest : public DiagTest {
protected:
    // Must stay declared before `dll`, whose initializer calls it: members are initialized in the
    // order of their declaration.
    ScratchFolder install;
    std::string dll = install.File("Kestrane.dll");

    void SetUp() override {
        DiagTest::SetUp();
        WriteFile(dll, PeImageWithResources({}));
        // A null name writes the key's default value, which is where COM reads the path of an
        // in-process server.
        PutString(kDocxClass, nullptr, FromUtf8(dll));
    }
};
KESTRANE_DIAG_BACKENDS(RemedyTest);

// Plants our entries next to near misses and strangers' entries, then demands the exact set of
// entries that went and came, so one change too many fails as surely as one too few.
TEST_P(RemedyTest, ReenableRemovesOnlyOurEntriesAndRestoresLoadBehavior) {
    // The path is stored in lower case while the registered one is mixed, so finding it takes a
    // comparison that ignores case.
    const auto ours = DisabledItemBytes(1, FromUtf8(Lower(dll)), WIDE("Kestrane Word COM Add-in"));
    // Same path and name, but the last byte is gone, so the size no longer agrees with the header.
    // It names our DLL and must still stay, because it cannot be read by the layout.
    auto cut = ours;
    cut.pop_back();
    // mscoree.dll is the .NET runtime's loader, shared by managed add-ins of every vendor, so an
    // entry for it does not show that ours was meant.
    const auto managed = DisabledItemBytes(1, WIDE("c:\\windows\\system32\\mscoree.dll"), WIDE("Managed"));
    const auto other = DisabledItemBytes(1, WIDE("c:\\other\\other.dll"), WIDE("Other"));
    // Another copy of a DLL of our name is not ours: it may be another vendor's build.
    const auto elsewhere = DisabledItemBytes(1, WIDE("d:\\old copy\\kestrane.dll"), WIDE("Kestrane Word COM Add-in"));
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Ours"), REG_BINARY, ours);
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Cut"), REG_BINARY, cut);
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Managed"), REG_BINARY, managed);
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Other"), REG_BINARY, other);
    // Also what makes version 97.0 exist here, so --keep-enabled has a second version to write to.
    PutValue(kResiliency97 + WIDE("\\DisabledItems"), WIDE("Elsewhere"), REG_BINARY, elsewhere);
    PutDword(kResiliency98 + WIDE("\\CrashingAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
    PutDword(kResiliency98 + WIDE("\\CrashingAddinList"), WIDE("Other.Addin"), 1);
    // Creates the list in 98.0 beforehand. There --keep-enabled adds only a value, and the
    // stranger's 3 has to survive; in 97.0 it has to create the key too.
    PutDword(kResiliency98 + WIDE("\\DoNotDisableAddinList"), WIDE("Other.Addin"), 3);
    PutString(kWordAddin, WIDE("FriendlyName"), WIDE("Kestrane Word COM Add-in"));
    // Both hives get a value with the lowest bit clear. Setting that bit alone turns 2 into 3 and
    // 8 into 9, so the rest of the value is kept.
    PutDword(kWordAddin, WIDE("LoadBehavior"), 2);
    PutMachineDword(kWordAddin, WIDE("LoadBehavior"), 8);
    PutDword(kExcelAddin, WIDE("LoadBehavior"), 2);  // another host's

    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"reenable", "DOCX", "--keep-enabled"});
    ASSERT_EQ(0, run.code) << run.err;
    const std::string after = DumpRegistry();
    // A value that was changed appears in both sets, the old bytes in `removed` and the new ones
    // in `added`.
    const auto removed = Minus(Entries(before), Entries(after));
    const auto added = Minus(Entries(after), Entries(before));

    // No bare key line is expected here, so a key that loses a value must itself remain.
    const std::multiset<std::string> expectedRemoved = {
        Entry(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Ours"), REG_BINARY, ours),
        Entry(kResiliency98 + WIDE("\\CrashingAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), REG_DWORD, Dword(1)),
        Entry(kWordAddin, WIDE("LoadBehavior"), REG_DWORD, Dword(2)),
        Entry(kWordAddin, WIDE("LoadBehavior"), REG_DWORD, Dword(8)),
    };
    // Only 97.0 gains a key line, since its DoNotDisableAddinList did not exist before.
    const std::multiset<std::string> expectedAdded = {
        Entry(kWordAddin, WIDE("LoadBehavior"), REG_DWORD, Dword(3)),
        Entry(kWordAddin, WIDE("LoadBehavior"), REG_DWORD, Dword(9)),
        Entry(kResiliency98 + WIDE("\\DoNotDisableAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), REG_DWORD, Dword(1)),
        std::string("[") + ToUtf8(kResiliency97 + WIDE("\\DoNotDisableAddinList")) + "]",
        Entry(kResiliency97 + WIDE("\\DoNotDisableAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), REG_DWORD, Dword(1)),
    };
    // The two hives dump the same key path: the posix dump names HKLM once
    // above its part, so an HKLM entry reads like an HKCU one here.
    EXPECT_EQ(expectedRemoved, removed);
    EXPECT_EQ(expectedAdded, added);

    // It says what it changed, line by line.
    EXPECT_NE(std::string::npos, run.out.find("DOCX: deleted HKCU\\" + ToUtf8(kResiliency98) +
                                              "\\DisabledItems Ours (names " + Lower(dll) + ")"))
        << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("DOCX: set HKCU\\" + ToUtf8(kWordAddin) +
                           " LoadBehavior: REG_DWORD 0x00000002 -> REG_DWORD 0x00000003 (load at startup again)"));
    EXPECT_NE(std::string::npos,
              run.out.find("DOCX: set HKLM\\" + ToUtf8(kWordAddin) + " LoadBehavior: REG_DWORD 0x00000008"));
    EXPECT_EQ(std::string::npos, run.out.find("Cut")) << "an unreadable value was touched";

    // Done once, there is nothing left to do.
    DiagRun again = RunDiagCommand({"reenable", "DOCX", "--keep-enabled", "--json"});
    EXPECT_EQ(0, again.code) << again.err;
    // An empty list of changes and an unchanged dump together show that a second run neither
    // writes nor claims to have written.
    EXPECT_TRUE(ParseOutput(again)["hosts"][0]["changes"].items.empty()) << again.out;
    EXPECT_EQ(after, DumpRegistry());
    // The old value is still 2 here, so the two DOCX runs left Excel's entry alone. The whole
    // output is compared, which leaves no room for a line about another host.
    EXPECT_EQ("XLSX: set HKCU\\" + ToUtf8(kExcelAddin) +
                  " LoadBehavior: REG_DWORD 0x00000002 -> REG_DWORD 0x00000003 (load at startup again)\n",
              RunDiagCommand({"reenable", "XLSX"}).out);
}

// An entry is ours when its whole name or its whole data is our ProgId or our
// DLL's path (any case, variables expanded); a part of either is someone
// else's. Each row is one value; `ours` says whether reenable may delete it.
struct ResiliencyRow {
    const char* what;
    bool disabledItems;  // else CrashingAddinList
    WString name;
    DWORD type;
    std::vector<uint8_t> data;
    bool ours;
};

// The variable stays set for the rest of the process, beyond the test that set it.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _wputenv_s(FromUtf8(name).c_str(), FromUtf8(value).c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

TEST_P(RemedyTest, OnlyEntriesThatAreExactlyOursAreTheAddins) {
    // Cut before the last separator, so dll.substr(folder.size()) starts with that separator. For
    // "/tmp/x/Kestrane.dll" the variable holds "/tmp/x" and the row adds "/Kestrane.dll", which
    // expands to exactly the registered path.
    const std::string folder = dll.substr(0, dll.find_last_of("\\/"));
    SetVariable("KESTRANE_TEST_INSTALL", folder);
    const WString upper = FromUtf8(Upper(dll));
    const WString progId = WIDE("Kestrane.DOCXCOM.Addin");
    // Names must be unique across both lists, because the results of status are looked up by name
    // alone further down. Eight of the fifteen rows are ours; the others each miss by one thing,
    // such as a prefix, a suffix or another folder.
    const std::vector<ResiliencyRow> rows = {
        {"our ProgId as the name", false, progId, REG_DWORD, Dword(1), true},
        {"our ProgId in another case", false, WIDE("Crashed0"), REG_SZ, TextBytes(WIDE("KESTRANE.docxcom.ADDIN")),
         true},
        {"our DLL's path as the name", false, upper, REG_DWORD, Dword(1), true},
        {"our DLL's path as the data", false, WIDE("Crashed1"), REG_SZ, TextBytes(FromUtf8(dll)), true},
        {"our ProgId as binary data", false, WIDE("Crashed2"), REG_BINARY, TextBytes(progId), true},
        {"our ProgId as binary data without NUL", false, WIDE("Crashed3"), REG_BINARY, TextBytes(progId, false), true},
        {"our DLL's path through a variable", false, WIDE("Crashed4"), REG_EXPAND_SZ,
         TextBytes(WIDE("%KESTRANE_TEST_INSTALL%") + FromUtf8(dll.substr(folder.size()))), true},
        {"a DLL whose name ends in ours", false, WIDE("Contoso.Addin"), REG_SZ,
         TextBytes(WIDE("C:\\Program Files\\Contoso\\ContosoKestrane.dll")), false},
        {"a ProgId that starts with ours", false, WIDE("Fabrikam.Addin"), REG_SZ,
         TextBytes(WIDE("Kestrane.DOCXCOM.AddinBridge")), false},
        {"a name that holds our ProgId", false, WIDE("Kestrane.DOCXCOM.Addin.Old"), REG_DWORD, Dword(1), false},
        {"another copy of a DLL of our name", false, WIDE("D:\\old copy\\Kestrane.dll"), REG_DWORD, Dword(1), false},
        {"our DLL's path and more", false, WIDE("Tail"), REG_SZ, TextBytes(FromUtf8(dll) + WIDE(" (crashed)")), false},
        {"disabled: our DLL", true, WIDE("D1"), REG_BINARY, DisabledItemBytes(1, FromUtf8(Lower(dll)), WIDE("x")),
         true},
        {"disabled: a DLL whose name ends in ours", true, WIDE("D2"), REG_BINARY,
         DisabledItemBytes(1, WIDE("c:\\program files\\contoso\\contosokestrane.dll"), WIDE("Contoso")), false},
        {"disabled: another copy of a DLL of our name", true, WIDE("D3"), REG_BINARY,
         DisabledItemBytes(1, WIDE("d:\\old copy\\kestrane.dll"), WIDE("Kestrane Word COM Add-in")), false},
    };
    for (const auto& row : rows)
        PutValue(kResiliency98 + (row.disabledItems ? WIDE("\\DisabledItems") : WIDE("\\CrashingAddinList")),
                 row.name.c_str(), row.type, row.data);

    // status says which are the add-in's, as reenable will take them.
    const JsonNode status = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}));
    const JsonNode* version = nullptr;
    for (const auto& v : status["hosts"][0]["office"]["versions"].items)
        if (v["version"].text == "98.0") version = &v;
    ASSERT_NE(nullptr, version);
    // One map for both lists, from the value's name to what status says of it.
    std::map<std::string, bool> shown;
    for (const auto& item : (*version)["crashingAddins"].items) shown[item["name"].text] = item["namesAddin"].flag;
    for (const auto& item : (*version)["disabledItems"].items) shown[item["name"].text] = item["namesAddin"].flag;

    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"reenable", "DOCX"});
    ASSERT_EQ(0, run.code) << run.err;
    const auto removed = Minus(Entries(before), Entries(DumpRegistry()));
    for (const auto& row : rows) {
        const WString key = kResiliency98 + (row.disabledItems ? WIDE("\\DisabledItems") : WIDE("\\CrashingAddinList"));
        // The count is taken on the whole entry, with key, type and bytes, so a value that was
        // rewritten instead of deleted is not mistaken for one left in place.
        EXPECT_EQ(row.ours, removed.count(Entry(key, row.name.c_str(), row.type, row.data)) == 1)
            << row.what << (row.ours ? ": left in place" : ": deleted") << "\n"
            << run.out;
        // Of the others, status lists only those it has a reason to (mscoree, unreadable).
        const auto listed = shown.find(ToUtf8(row.name));
        // A row of ours must be listed and flagged. A stranger's row may be missing, but if it is
        // listed its flag must be false.
        if (row.ours || listed != shown.end()) {
            EXPECT_TRUE(listed != shown.end() && listed->second == row.ours) << row.what << ": status says otherwise";
        }
    }
    // The total closes the gap the rows leave: anything else that went, such as a value no row
    // describes, makes the sizes differ.
    size_t ours = 0;
    for (const auto& row : rows) ours += row.ours ? 1 : 0;
    EXPECT_EQ(ours, removed.size()) << run.out;
}

// LoadBehavior is already 3 and the one disabled item is a stranger's, so each host gets its
// single line and the registry stays as it is.
TEST_P(RemedyTest, ReenableWithNothingToDoChangesNothing) {
    PutDword(kWordAddin, WIDE("LoadBehavior"), 3);
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), WIDE("Other"), REG_BINARY,
             DisabledItemBytes(1, WIDE("c:\\other\\other.dll"), WIDE("Other")));
    const std::string before = DumpRegistry();
    DiagRun run = RunDiagCommand({"reenable", "all"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("DOCX: nothing to re-enable\nXLSX: nothing to re-enable\nPPTX: nothing to re-enable\n", run.out);
    EXPECT_EQ(before, DumpRegistry());
    // Without any Office version, --keep-enabled has nowhere to write and
    // nothing to undo: no failure, and it says why and when to run it.
    DeleteTree(WIDE("Software\\Microsoft\\Office\\98.0"));
    // The add-in's own key under Office\Word is still there. It is not a version key, so it must
    // not be taken for an Office version that has run.
    const std::string bare = DumpRegistry();
    DiagRun keep = RunDiagCommand({"reenable", "all", "--keep-enabled"});
    EXPECT_EQ(0, keep.code) << keep.err;
    // Having no version to write to is no error, so the explanation belongs in the normal output
    // and stderr stays empty.
    EXPECT_EQ("", keep.err);
    EXPECT_NE(std::string::npos,
              keep.out.find("DOCX: nothing to re-enable\nDOCX: --keep-enabled: no Office version has run for this "
                            "user yet (no HKCU\\Software\\Microsoft\\Office\\<version> key), so Office has "
                            "disabled nothing; start Word once and run this again"))
        << keep.out;
    EXPECT_EQ(bare, DumpRegistry());
}

// However many, however shaped: each value off the layout is counted,
// listed up to a bound, never trusted and never rewritten.
TEST_P(RemedyTest, MalformedDisabledItemsAreReportedNeverRewritten) {
    const WString key = kResiliency98 + WIDE("\\DisabledItems");
    // Writes the three numbers of the 12-byte header, each as four bytes with the lowest first:
    // header(2, 0x10, 0x10) starts 02 00 00 00 10 00 00 00. No text follows, whatever the lengths
    // say.
    auto header = [](uint32_t type, uint32_t path, uint32_t name) {
        std::vector<uint8_t> b;
        for (uint32_t v : {type, path, name})
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return b;
    };
    // The one value here that keeps to the layout and names our DLL. It is planted only at the
    // end; until then it serves as the base for a broken copy.
    const auto good = DisabledItemBytes(1, FromUtf8(Lower(dll)), WIDE("Kestrane"));
    // One byte more than the header accounts for.
    std::vector<uint8_t> oddLength = good;
    oddLength.push_back(0);
    std::vector<uint8_t> noTerminator = DisabledItemBytes(1, WIDE("c:\\a\\kestrane.dll"), WIDE("x"));
    // The last byte is overwritten, not dropped, so the size still agrees with the header and only
    // the check for the terminator can catch it.
    noTerminator[noTerminator.size() - 1] = 'y';
    struct Shape {
        const WChar* name;
        DWORD type;
        std::vector<uint8_t> bytes;
        // The start of the message status must give; the text may go on after it.
        const char* problem;
    };
    // The names begin with 0, which sorts before "Filler", and they are written first, because
    // each must be among the 100 items that status lists. In 0Overflowing, 12 plus the two lengths
    // would wrap to 10 in 32 bits, less than the 12 bytes present, so a plain 32-bit sum would let
    // it pass as fitting.
    const std::vector<Shape> shapes = {
        {WIDE("0Empty"), REG_BINARY, {}, "0 bytes, shorter than its 12-byte header"},
        {WIDE("0HeaderOnly"), REG_BINARY, header(1, 0, 0), "a text does not end in its only NUL"},
        {WIDE("0Overflowing"), REG_BINARY, header(1, 0xFFFFFFFF, 0xFFFFFFFF),
         "its header gives texts longer than any path"},
        {WIDE("0Oversized"), REG_BINARY, oddLength, "oversized: its header gives"},
        {WIDE("0NoTerminator"), REG_BINARY, noTerminator, "a text does not end in its only NUL"},
        {WIDE("0AsText"), REG_SZ, TextBytes(WIDE("c:\\kestrane\\kestrane.dll")), "REG_SZ, not REG_BINARY"},
        {WIDE("0AsNumber"), REG_DWORD, {1, 0, 0, 0}, "REG_DWORD, not REG_BINARY"},
        {WIDE("0AsList"), REG_MULTI_SZ, MultiStringBytes({WIDE("kestrane.dll")}), "REG_MULTI_SZ, not REG_BINARY"},
    };
    for (const auto& shape : shapes) PutValue(key, shape.name, shape.type, shape.bytes);
    // A long list: Office keeps one value per disabled item, and some
    // machines collect thousands. The file-backed registry rewrites its file
    // with every value written here, so it gets fewer, still past the bound.
    const int kMany = FileBacked() ? 240 : 1500;
    // Odd numbers get a header that promises texts it does not carry, even ones a well-formed item
    // for a document. So half the filler is unreadable, 120 or 750 values, and either number alone
    // exceeds the bound of 100.
    for (int i = 0; i < kMany; ++i)
        PutValue(key, FromUtf8("Filler" + std::to_string(i)).c_str(), REG_BINARY,
                 i % 2 ? header(2, 0x10, 0x10) : DisabledItemBytes(2, WIDE("c:\\doc.docx"), WIDE("doc")));

    const std::string before = DumpRegistry();
    DiagRun status = RunDiagCommand({"status", "DOCX", "--json"});
    ASSERT_EQ(0, status.code) << status.err;
    // A copy of its own, which has to outlive `version` and `listed`: both hold pointers into it.
    JsonNode host = ParseOutput(status)["hosts"][0];
    const JsonNode* version = nullptr;
    for (const auto& entry : host["office"]["versions"].items)
        if (entry["version"].text == "98.0") version = &entry;
    ASSERT_TRUE(version);
    // The count covers readable and unreadable values alike: 8 + 1500 = 1508, or 248 with the
    // file-backed registry.
    EXPECT_EQ(static_cast<double>(shapes.size() + kMany), (*version)["disabledItemCount"].number);
    std::map<std::string, const JsonNode*> listed;
    for (const auto& item : (*version)["disabledItems"].items) listed[item["name"].text] = &item;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(ToUtf8(shape.name));
        // Stops here if the item is missing; the lookup below would otherwise insert a null
        // pointer and dereference it.
        ASSERT_TRUE(listed.count(ToUtf8(shape.name)));
        const JsonNode& item = *listed[ToUtf8(shape.name)];
        EXPECT_FALSE(item["readable"].flag);
        EXPECT_FALSE(item["namesAddin"].flag);
        // Position 0 means the message starts with the expected text, not merely contains it.
        EXPECT_EQ(0u, item["problem"].text.find(shape.problem)) << item["problem"].text;
    }
    // The unreadable filler is listed up to the bound and counted beyond it.
    EXPECT_EQ(100u, (*version)["disabledItems"].items.size());
    // Only unreadable values count as left out: 8 + 750 - 100 = 658, or 8 + 120 - 100 = 28 with
    // the file-backed registry. The well-formed filler is neither listed nor missed.
    EXPECT_EQ(static_cast<double>(shapes.size() + kMany / 2 - 100), (*version)["disabledItemsLeftOut"].number);
    EXPECT_EQ("disabled_items_unreadable", host["causes"][0]["id"].text);

    DiagRun reenable = RunDiagCommand({"reenable", "DOCX"});
    // Unreadable values do not make the command fail.
    EXPECT_EQ(0, reenable.code) << reenable.err;
    EXPECT_EQ("DOCX: nothing to re-enable\n", reenable.out);
    EXPECT_EQ(before, DumpRegistry());

    // Beside them, one value that follows the layout and names us is the
    // only one that goes.
    PutValue(key, WIDE("Ours"), REG_BINARY, good);
    DiagRun again = RunDiagCommand({"reenable", "DOCX"});
    EXPECT_EQ(0, again.code) << again.err;
    // `before` was taken before "Ours" was planted, so equality means that value went and nothing
    // else changed.
    EXPECT_EQ(before, DumpRegistry());
}

// Marks three files at the top of the installation, one in a subfolder and one in an unrelated
// folder. Only the first three may lose their mark.
TEST_P(RemedyTest, UnblockRemovesTheMarkFromTheInstallationsFilesOnly) {
    const std::filesystem::path root = install.path();
    WriteFile(root / "KestraneDOCXCOM.dll", "managed");
    // Never marked, so it must not appear among the unblocked names.
    WriteFile(root / "Kestrane.Activation.dll", "helper");
    WriteFile(root / "notes.txt", "notes");
    std::filesystem::create_directories(root / "sub");
    WriteFile(root / "sub" / "deep.dll", "deep");
    ScratchFolder elsewhere;
    WriteFile(elsewhere.path() / "download.dll", "download");
    // ASSERT_TRUE in a lambda leaves only the lambda. A mark that cannot be written is recorded as
    // a failure, but the test goes on.
    auto mark = [](const std::string& file, const char* zone) {
        ASSERT_TRUE(WriteFileStream(FromUtf8(file), WIDE("Zone.Identifier"),
                                    std::string("[ZoneTransfer]\r\nZoneId=") + zone + "\r\n"));
    };
    // The zones differ on purpose: the mark has to go whatever zone it gives.
    mark(dll, "3");
    mark(install.File("KestraneDOCXCOM.dll"), "4");
    mark(install.File("notes.txt"), "2");
    mark(ToUtf8(FromUtf8(install.File("sub")) + kPathSeparator + WIDE("deep.dll")), "3");
    mark(elsewhere.File("download.dll"), "3");
    const auto folderBefore = DumpFolder(root);
    const auto elsewhereBefore = DumpFolder(elsewhere.path());
    const std::string registryBefore = DumpRegistry();

    // Without DIR, the registered DLL's folder.
    DiagRun run = RunDiagCommand({"unblock", "--json"});
    ASSERT_EQ(0, run.code) << run.err;
    JsonNode result = ParseOutput(run);
    EXPECT_EQ(ToUtf8(FromUtf8(dll).substr(0, dll.find_last_of("\\/"))), result["folder"].text);
    // Collected in a set, so the order in which the command reports its files does not matter.
    std::set<std::string> names;
    for (const auto& file : result["unblocked"].items) names.insert(file["name"].text);
    EXPECT_EQ((std::set<std::string>{"Kestrane.dll", "KestraneDOCXCOM.dll", "notes.txt"}), names);

    auto folderAfter = DumpFolder(root);
    // The expected state is the old one less three streams. File contents, the unmarked helper and
    // the mark in "sub" are thereby all required to be unchanged.
    auto expected = folderBefore;
    for (const char* stream :
         {"Kestrane.dll:Zone.Identifier", "KestraneDOCXCOM.dll:Zone.Identifier", "notes.txt:Zone.Identifier"})
        expected.erase(stream);
    EXPECT_EQ(expected, folderAfter);
    EXPECT_EQ(elsewhereBefore, DumpFolder(elsewhere.path()));
    EXPECT_EQ(registryBefore, DumpRegistry());
    // On native Windows a folder listing shows no streams, so the dumps cannot tell whether a mark
    // is there and erasing the keys does nothing. Reading the streams directly settles it on every
    // platform.
    EXPECT_EQ(FileBytes::State::Missing, ReadFileStream(FromUtf8(dll), WIDE("Zone.Identifier")).state);
    EXPECT_EQ(FileBytes::State::Read,
              ReadFileStream(FromUtf8(elsewhere.File("download.dll")), WIDE("Zone.Identifier")).state);

    // Once more: nothing is marked any more.
    DiagRun again = RunDiagCommand({"unblock", install.File("")});
    EXPECT_EQ(0, again.code) << again.err;
    EXPECT_NE(std::string::npos, again.out.find("carries the Mark of the Web")) << again.out;
    EXPECT_EQ(folderAfter, DumpFolder(root));
}

// The presence of Kestrane.dll is what makes a folder an installation. Without that condition a
// mistyped path could strip the marks from a whole downloads folder.
TEST_P(RemedyTest, UnblockRefusesAFolderThatIsNoInstallation) {
    ScratchFolder downloads;
    WriteFile(downloads.path() / "setup.exe", "setup");
    ASSERT_TRUE(WriteFileStream(FromUtf8(downloads.File("setup.exe")), WIDE("Zone.Identifier"),
                                "[ZoneTransfer]\r\nZoneId=3\r\n"));
    const auto before = DumpFolder(downloads.path());
    DiagRun run = RunDiagCommand({"unblock", downloads.File("")});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("holds no Kestrane.dll: it is not a Kestrane installation")) << run.err;
    EXPECT_EQ(before, DumpFolder(downloads.path()));
}

// Turns the assembly binding log on, reads the values back through the registry API instead of
// trusting the command's report, then turns it off.
TEST_P(RemedyTest, FusionLogSwitchesBothViewsOnAndOff) {
    ScratchFolder logs;
    const std::string folder = logs.File("fusion logs");
    const std::string before = DumpRegistry();
    DiagRun on = RunDiagCommand({"fusionlog", "on", "--path", folder});
    ASSERT_EQ(0, on.code) << on.err;
    // The folder did not exist before, so the command has to create it.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // 64-bit and 32-bit processes see separate copies of this key under HKLM, so a log switched on
    // in one view only would miss the hosts of the other bitness.
    for (REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
        SCOPED_TRACE(view);
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFusion.c_str(), 0, KEY_READ | view, key.put()));
        for (const WChar* name : {WIDE("EnableLog"), WIDE("ForceLog"), WIDE("LogFailures")}) {
            // `size` goes in as the room available and comes back as the bytes stored, so it is
            // set anew for each value.
            DWORD value = 0, size = 4, type = 0;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
            EXPECT_EQ(DWORD{REG_DWORD}, type);
            EXPECT_EQ(1u, value);
        }
        // Zero-filled, because a registry string need not be stored with its terminator.
        WChar path[1024] = {};
        DWORD bytes = sizeof path;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key.get(), WIDE("LogPath"), nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(path), &bytes));
        // The stored path ends in a separator although the argument did not, so the command has to
        // add it.
        EXPECT_EQ(FromUtf8(folder) + kPathSeparator, WString(path));
    }
    JsonNode machine = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["machine"];
    EXPECT_TRUE(machine["fusionLog"]["on"].flag);

    DiagRun off = RunDiagCommand({"fusionlog", "off", "--json"});
    ASSERT_EQ(0, off.code) << off.err;
    EXPECT_FALSE(ParseOutput(off)["on"].flag);
    EXPECT_EQ(FromUtf8(folder) + kPathSeparator, FromUtf8(ParseOutput(off)["LogPath"].text))
        << "the log stays readable";
    // Switching off is not an undo: LogPath, for one, stays, so the registry differs from its
    // first state.
    EXPECT_NE(before, DumpRegistry());
    // Misuse of the command line ends with 2, be it an unknown word or --path together with off; a
    // command that was understood but could not do its work ends with 1.
    EXPECT_EQ(2, RunDiagCommand({"fusionlog", "maybe"}).code);
    EXPECT_EQ(2, RunDiagCommand({"fusionlog", "off", "--path", folder}).code);
}

#ifndef _WIN32
// A deletion the registry refuses is reported, and the host is never said to
// have had nothing to re-enable.
TEST_P(RemedyTest, ARefusedDeletionIsNoNothingToDo) {
    PutDword(kResiliency98 + WIDE("\\CrashingAddinList"), WIDE("Kestrane.DOCXCOM.Addin"), 1);
    const std::string before = DumpRegistry();
    // Makes the deletion of this one value fail with access denied; calls on other keys and values
    // go through.
    posix_registry::AddFault({posix_registry::Call::DeleteValue, kResiliency98 + WIDE("\\CrashingAddinList"),
                              WString(WIDE("Kestrane.DOCXCOM.Addin")), std::nullopt, ERROR_ACCESS_DENIED});
    DiagRun run = RunDiagCommand({"reenable", "DOCX"});
    // Cleared at once after the run, so the fault cannot reach the dump below or a later test.
    posix_registry::ClearFaults();
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find("could not delete")) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("nothing to re-enable")) << run.out;
    EXPECT_EQ(before, DumpRegistry());
}

// Wine runs every program with administrator rights; the posix registry
// refuses the machine-wide writes here as Windows does without them.
TEST_P(RemedyTest, FusionLogWithoutTheRightsChangesNothing) {
    // EnableLog exists with 0, so undoing a partial write means putting the old value back;
    // deleting what was written would also change the registry.
    PutMachineDword(kFusion, WIDE("EnableLog"), 0);
    // A machine with .NET has the 32-bit view's Microsoft key too.
    PutMachineDword(kDotNetKey, WIDE("Release"), kHealthyDotNetRelease, KEY_WOW64_32KEY);
    struct Refusal {
        const char* label;
        posix_registry::Fault fault;
    };
    // Each case fails later than the one before: nothing written yet, the first value refused, and
    // one view complete with the second under way. The last one needs a real rollback across both
    // views.
    const Refusal refusals[] = {
        {"the key cannot be opened for writing",
         {posix_registry::Call::CreateKey, WString(kFusion), std::nullopt, std::nullopt, ERROR_ACCESS_DENIED}},
        {"the first value is refused",
         {posix_registry::Call::SetValue, WString(kFusion), WString(WIDE("EnableLog")), std::nullopt,
          ERROR_ACCESS_DENIED}},
        // The 64-bit view is written whole before the 32-bit one is refused.
        {"a value of the second view is refused",
         {posix_registry::Call::SetValue, WString(WIDE("Software\\Wow6432Node\\Microsoft\\Fusion")),
          WString(WIDE("LogFailures")), std::nullopt, ERROR_ACCESS_DENIED}},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        // A new folder for each case, so a log folder left by one cannot affect the check of the
        // next.
        ScratchFolder logs;
        const std::string folder = logs.File("new");
        const std::string before = DumpRegistry();
        // The stored bytes are compared beside the dump, so a leftover the dump does not print
        // would fail too.
        const std::string fileBefore = RegistryFileBytes();
        posix_registry::AddFault(refusal.fault);
        DiagRun run = RunDiagCommand({"fusionlog", "on", "--path", folder});
        posix_registry::ClearFaults();
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find("needs administrator rights")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("Nothing was changed.")) << run.err;
        EXPECT_EQ(before, DumpRegistry());
        EXPECT_EQ(fileBefore, RegistryFileBytes());
        // The command makes the log folder itself, so a refused run has to take it away again.
        EXPECT_FALSE(std::filesystem::exists(folder)) << "the log folder made for it stays";
    }
}
#endif

}  // namespace

namespace {

// What reenable prints names stored values: their control characters are
// shown escaped, never sent to the terminal.
TEST_P(RemedyTest, ReenableShowsStoredNamesEscaped) {
    // ESC [2J clears a terminal and 07 rings its bell. The hex escape ends at the bracket, which
    // is no hex digit, so the literal holds exactly these control characters.
    const WString name = WIDE("Evil\x1B[2J\x07");
    PutValue(kResiliency98 + WIDE("\\DisabledItems"), name.c_str(), REG_BINARY,
             DisabledItemBytes(1, FromUtf8(Lower(dll)), WIDE("Kestrane")));
    DiagRun run = RunDiagCommand({"reenable", "DOCX"});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find('\x1B')) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("DisabledItems Evil\\x1B[2J\\x07 (names ")) << run.out;
    // Looked up by the raw name: the escaping is for display only, and the deletion has to use the
    // name as stored.
    EXPECT_FALSE(GetValue(kResiliency98 + WIDE("\\DisabledItems"), name.c_str())) << "the value stayed";
}

}  // namespace

}  // namespace kestrane
