/*
 * Gives each test a known registry and puts the machine-wide keys back afterwards. SetUpBackend
 * chooses the backend, deletes what commands leave behind, saves and removes the machine-wide
 * trees, and then writes healthy values; TearDownBackend deletes and restores. In between, a test
 * plants values through PutMachineValue and its wrappers, runs commands through RunDiagCommand and
 * reads the outcome from the returned output or from DumpRegistry. Saving and dumping both walk
 * keys with Enumerate, and the saved copy is a tree of nodes that Write replays.
 */
#include "tests/tools/diag_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "diagnostics/trace_text.h"
#include "hosts/host_table.h"
#include "platform/unique_hkey.h"
#include "tests/support/pane_host.h"
#include "tools/kestrane-diag/commands/diag.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/registry/file.h"
#endif

namespace kestrane {

namespace {

// Parallel to kApps: one index picks an add-in and its Office application, so both lists must keep
// the same order. The loops over them count to 3 by hand and need changing along with the lists.
const AddinSpec* const kSpecs[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};
const WChar* const kApps[] = {WIDE("Word"), WIDE("Excel"), WIDE("PowerPoint")};
// The test host's task pane control: its class and its ProgId.
const WString kPaneControlKeys[] = {WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(kWordPaneControl.clsid),
                                    WString(WIDE("Software\\Classes\\")) + kWordPaneControl.progId};

// Collects all names before the caller acts on them. The first index that does not succeed ends
// the list, which is also how the registry reports its end.
std::vector<WString> Enumerate(HKEY key, bool subkeys) {
    std::vector<WString> names;
    for (DWORD index = 0;; ++index) {
        WChar name[1024];
        // Reset on each round: the call takes the buffer's size in `chars` and overwrites it with
        // the length of the name, so a short name would otherwise shrink the room for the next
        // one.
        DWORD chars = 1024;
        LSTATUS status = subkeys ? RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr)
                                 : RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
    }
    return names;
}

// `view` opens the key in that registry view; `label` marks the other view's keys.
void DumpKey(HKEY root, const WString& path, std::string& out, REGSAM view = 0, const char* label = "") {
    UniqueHKey key;
    // A key that cannot be opened adds nothing, not even its header line, so a missing key and an
    // existing empty one give different dumps.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return;
    // Appended piece by piece: gcc 12 at -O3 takes "[" + text for an
    // overlapping copy (-Wrestrict).
    out += '[';
    out += label;
    out += ToUtf8(path);
    out += "]\n";
    for (const auto& name : Enumerate(key.get(), false)) {
        DWORD type = 0, size = 0;
        // Asks for the type and size only; the second query fills a buffer of that size.
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
        std::vector<uint8_t> bytes(size);
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, bytes.data(), &size);
        out += "  \"" + ToUtf8(name) + "\" type " + std::to_string(type) + ":";
        for (size_t i = 0; i < size; ++i) {
            // Room for exactly a space, two digits and the terminator: the byte 10 becomes " 0a".
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            out += hex;
        }
        out += "\n";
    }
    // Children are reopened from `root` by their full path, so the printed header is always the
    // whole path. At the top of a hive `path` is empty and no separator is added: "Software"
    // first, then "Software\Classes".
    for (const auto& name : Enumerate(key.get(), true))
        DumpKey(root, path.empty() ? name : path + WIDE("\\") + name, out, view, label);
}

// Keeps only the two view bits, so that a caller's `view` cannot add access rights to the mask it
// is combined with.
REGSAM ViewOnly(REGSAM view) { return view & (KEY_WOW64_32KEY | KEY_WOW64_64KEY); }

// Copies a key depth first into memory, holding no handle in the result, so the tree can be
// deleted afterwards and written again by Write.
SavedTree::Node Capture(HKEY key) {
    SavedTree::Node node;
    for (const auto& name : Enumerate(key, false)) {
        DWORD type = 0, size = 0;
        RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
        RawValue value{type, std::vector<uint8_t>(size)};
        RegQueryValueExW(key, name.c_str(), nullptr, &type, size ? value.bytes.data() : nullptr, &size);
        // The second query reports how many bytes it really gave; the vector is cut to that, since
        // Write stores its whole length.
        value.bytes.resize(size);
        node.values.push_back({name, std::move(value)});
    }
    for (const auto& name : Enumerate(key, true)) {
        UniqueHKey child;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, child.put()) == ERROR_SUCCESS)
            node.subkeys.push_back({name, Capture(child.get())});
    }
    return node;
}

// Creates the key or opens the one already there. Values already in it that `node` does not name
// stay, which is why SavedTree::Restore deletes the tree before calling this.
void Write(HKEY parent, const WString& name, const SavedTree::Node& node, REGSAM view) {
    UniqueHKey key;
    if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | view, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    for (const auto& [valueName, value] : node.values)
        RegSetValueExW(key.get(), valueName.c_str(), 0, value.type, value.bytes.data(),
                       static_cast<DWORD>(value.bytes.size()));
    for (const auto& [childName, child] : node.subkeys) Write(key.get(), childName, child, view);
}

// Deletes the tree at `keyPath` in `view`: through its parent, opened in that view.
void DeleteTreeIn(HKEY root, const WString& keyPath, REGSAM view) {
    // RegDeleteTreeW has no parameter for a view, so the view has to come from the parent's
    // handle. "Software\Microsoft\Fusion" splits into the parent "Software\Microsoft" and the leaf
    // "Fusion". Without a separator the parent is the root itself, and npos + 1 wraps to 0, so the
    // whole path is the leaf.
    const size_t separator = keyPath.rfind(WIDE('\\'));
    UniqueHKey parent;
    const WString parentPath = separator == WString::npos ? WString() : keyPath.substr(0, separator);
    if (RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_READ | KEY_WRITE | view, parent.put()) != ERROR_SUCCESS) return;
    RegDeleteTreeW(parent.get(), keyPath.substr(separator + 1).c_str());
}

// Deletes what the commands and the tests write outside Software\Kestrane.
void DeleteCommandKeys() {
    // Results are ignored here and below: a key that does not exist is already in the state
    // wanted.
    for (size_t i = 0; i < 3; ++i) {
        const WString clsid = GuidToString(kSpecs[i]->clsid);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, (WString(WIDE("Software\\Classes\\CLSID\\")) + clsid).c_str());
            RegDeleteTreeW(root, (WString(WIDE("Software\\Microsoft\\Office\\")) + kApps[i] + WIDE("\\Addins\\") +
                                  kSpecs[i]->progId)
                                     .c_str());
        }
        // Only the user's ProgId key goes here; the machine's is among the trees of MachineTrees,
        // whose Save and Restore delete it.
        RegDeleteTreeW(HKEY_CURRENT_USER, (WString(WIDE("Software\\Classes\\")) + kSpecs[i]->progId).c_str());
    }
    for (const WChar* version : {WIDE("98.0"), WIDE("97.0")})
        RegDeleteTreeW(HKEY_CURRENT_USER, (WString(WIDE("Software\\Microsoft\\Office\\")) + version).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Policies\\Microsoft\\Office\\98.0"));
    RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Policies\\Microsoft\\Cloud\\Office\\98.0"));
    RegDeleteTreeW(HKEY_CURRENT_USER,
                   WIDE("Software\\Classes\\Wow6432Node\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}"));
    RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Classes\\Other.Addin"));
    for (const WString& keyPath : kPaneControlKeys)
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, keyPath.c_str());
}

std::string ProgramFolder() {
    WChar buffer[1024] = {};
    DWORD copied = GetModuleFileNameW(nullptr, buffer, 1024);
    // Cuts at the last separator of either kind, as the path may use slashes or backslashes:
    // "/build/tests/diag" gives "/build/tests".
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

// The machine-wide keys the status checks read, in each view.
std::vector<SavedTree> MachineTrees() {
    std::vector<SavedTree> trees;
    // Where both views show one and the same key, the first Save takes it and the second finds
    // nothing. Restoring in reverse order then lets the empty copy delete and the full one write
    // last.
    for (REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
        for (const WChar* path :
             {WIDE("Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full"), WIDE("Software\\Microsoft\\Fusion"),
              WIDE("Software\\Microsoft\\Office"), WIDE("Software\\Policies\\Microsoft\\Office"),
              WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WINWORD.EXE"),
              WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\EXCEL.EXE"),
              WIDE("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\POWERPNT.EXE")})
            trees.emplace_back(HKEY_LOCAL_MACHINE, path, view);
        for (size_t i = 0; i < 3; ++i) {
            trees.emplace_back(HKEY_LOCAL_MACHINE,
                               WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(kSpecs[i]->clsid), view);
            trees.emplace_back(HKEY_LOCAL_MACHINE, WString(WIDE("Software\\Classes\\")) + kSpecs[i]->progId, view);
        }
        for (const WString& keyPath : kPaneControlKeys) trees.emplace_back(HKEY_LOCAL_MACHINE, keyPath, view);
    }
    return trees;
}

}  // namespace

// An empty `saved_` stands for a value that did not exist. Restore without an earlier Save would
// therefore delete the value.
void SavedValue::Save() { saved_ = GetValueIn(HKEY_LOCAL_MACHINE, keyPath_, name_); }

void SavedValue::Restore() {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, KEY_READ | KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return;
    if (!saved_) {
        RegDeleteValueW(key.get(), name_);
        return;
    }
    RegSetValueExW(key.get(), name_, 0, saved_->type, saved_->bytes.data(), static_cast<DWORD>(saved_->bytes.size()));
}

void SavedTree::Save() {
    UniqueHKey key;
    // When the key is missing `saved_` stays empty, and Restore then only deletes what the test
    // has put there.
    if (RegOpenKeyExW(root_, keyPath_.c_str(), 0, KEY_READ | view_, key.put()) == ERROR_SUCCESS)
        saved_ = Capture(key.get());
    // The handle is closed before the delete: Windows keeps a deleted key pending while a handle
    // to it is open, and creating it again fails until then.
    key.reset();
    DeleteTreeIn(root_, keyPath_, view_);
}

void SavedTree::Restore() {
    DeleteTreeIn(root_, keyPath_, view_);
    if (saved_) Write(root_, keyPath_, *saved_, view_);
}

// A failed ASSERT leaves only this function; the calling test or SetUp runs on, marked as failed.
void PutMachineValue(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes,
                     REGSAM view) {
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE | ViewOnly(view), nullptr, key.put(), nullptr));
    // Two 0xFF bytes lie behind the data but are not counted in the size passed on: a DWORD makes
    // a buffer of six bytes, of which four are stored. An implementation reading beyond the size
    // would pick up 0xFF instead of a convenient zero.
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.end(), {0xFF, 0xFF});
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, type, padded.data(), static_cast<DWORD>(bytes.size())));
}

void PutMachineDword(const WString& keyPath, const WChar* name, DWORD value, REGSAM view) {
    std::vector<uint8_t> bytes(4);
    // Lowest byte first, as REG_DWORD is stored: 533320 is 0x00082348 and becomes 48 23 08 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    PutMachineValue(keyPath, name, REG_DWORD, bytes, view);
}

void PutMachineText(const WString& keyPath, const WChar* name, WStringView text, REGSAM view) {
    PutMachineValue(keyPath, name, REG_SZ, TextBytes(text), view);
}

std::vector<Backend> TestBackends() {
#ifdef _WIN32
    return {Backend::Registry};
#else
    return {Backend::Registry, Backend::RegistryFile};
#endif
}

// GoogleTest appends this to the test's name, so it must be unique for each parameter and hold
// only letters, digits and underscores. Another Backend value would need a name of its own here.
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
    for (const WChar* root : {WIDE("Software\\Kestrane"), WIDE("Software\\Classes"),
                              WIDE("Software\\Microsoft\\Office"), WIDE("Software\\Policies\\Microsoft\\Office")})
        DumpKey(HKEY_CURRENT_USER, root, out);
    // The machine's keys in this process's view as they are named, and in the
    // other view marked as such.
    const REGSAM other = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    for (const WChar* root :
         {WIDE("Software\\Microsoft\\Office"), WIDE("Software\\Microsoft\\Fusion"),
          WIDE("Software\\Microsoft\\NET Framework Setup\\NDP\\v4"), WIDE("Software\\Policies\\Microsoft\\Office")}) {
        DumpKey(HKEY_LOCAL_MACHINE, root, out);
        DumpKey(HKEY_LOCAL_MACHINE, root, out, other, "other view: ");
    }
    // The machine's registration of our classes, which `register --machine` writes.
    for (size_t i = 0; i < 3; ++i) {
        for (const WString& key : {WString(WIDE("Software\\Classes\\CLSID\\")) + GuidToString(kSpecs[i]->clsid),
                                   WString(WIDE("Software\\Classes\\")) + kSpecs[i]->progId}) {
            DumpKey(HKEY_LOCAL_MACHINE, key, out);
            DumpKey(HKEY_LOCAL_MACHINE, key, out, other, "other view: ");
        }
    }
#else
    DumpKey(HKEY_CURRENT_USER, WString(), out);
    // Separates the hives, since the key headers do not name their root and both hives can hold
    // the same path.
    out += "== HKLM\n";
    DumpKey(HKEY_LOCAL_MACHINE, WString(), out);
#endif
    return out;
}

JsonNode ParseOutput(const DiagRun& run) {
    std::string error;
    auto node = ParseJson(run.out, error);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The empty node
    // returned on failure lets the test go on to its other checks.
    EXPECT_TRUE(node) << "not JSON (" << error << "):\n" << run.out;
    return node.value_or(JsonNode{});
}

JsonNode HostEntry(const DiagRun& run) {
    JsonNode hosts = ParseOutput(run)["hosts"];
    EXPECT_EQ(1u, hosts.items.size()) << run.out;
    // With several entries the test has failed already but still gets the first; with none it gets
    // an empty node, as front() on an empty list is undefined.
    return hosts.items.empty() ? JsonNode{} : hosts.items.front();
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

void DiagFixture::SetUpBackend(Backend backend) {
    backend_ = backend;
#ifndef _WIN32
    if (FileBacked()) {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kestrane-diag-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory_ = pattern;
        file_ = directory_ + "/hkcu.reg";
        // Set before RegistryTest::SetUp, and inherited by child processes, so that they find the
        // same file.
        setenv(posix_registry::kRegistryFileVariable, file_.c_str(), 1);
    }
#endif
    RegistryTest::SetUp();
    // Runs before the trees are saved, so that the leftovers it deletes are not saved as the
    // machine's own and written back.
    DeleteCommandKeys();
    machineTrees_ = MachineTrees();
    for (auto& tree : machineTrees_) tree.Save();
    // Has to follow the saving: this key is one of the trees, and Save would delete the value
    // again.
    PutMachineDword(kDotNetKey, WIDE("Release"), kHealthyDotNetRelease);
    // A Windows that takes 4.8.1, whatever the prefix says it is.
    machineValues_ = {{kWindowsVersionKey, WIDE("CurrentBuildNumber")}, {kWindowsVersionKey, WIDE("InstallationType")}};
    // Both values are saved before either is overwritten; otherwise Restore would write the test's
    // values back as the machine's.
    for (auto& value : machineValues_) value.Save();
    PutMachineText(kWindowsVersionKey, WIDE("CurrentBuildNumber"), WIDE("22631"));
    PutMachineText(kWindowsVersionKey, WIDE("InstallationType"), WIDE("Client"));
}

void DiagFixture::TearDownBackend() {
    DeleteCommandKeys();
    // Last saved, first restored: a tree saved inside another comes back after it.
    for (auto it = machineTrees_.rbegin(); it != machineTrees_.rend(); ++it) it->Restore();
    for (auto& value : machineValues_) value.Restore();
    RegistryTest::TearDown();
#ifndef _WIN32
    if (FileBacked()) {
        unsetenv(posix_registry::kRegistryFileVariable);
        // rmdir removes only an empty directory, so the registry file and its companions go first.
        // A companion that was never made just fails to unlink. The variable outlasts the
        // restoring above, which still writes through the registry.
        for (const char* suffix : {"", ".lock", ".tmp"}) unlink((file_ + suffix).c_str());
        rmdir(directory_.c_str());
    }
#endif
}

std::string DiagFixture::RegistryFileBytes() const {
    if (file_.empty()) return {};
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace kestrane
