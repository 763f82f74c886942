// The file behind the posix HKEY_CURRENT_USER: what one process writes
// another reads, exactly; damaged files; writers in two processes at once,
// and writers killed in the middle of a write.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/posix/registry/file.h"
#include "platform/regedit_format.h"
#include "platform/testing/registry.h"
#include "platform/unique_hkey.h"
#include "tests/registry_file/file_fixture.h"
#include "tests/registry_file/value_cases.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {

const WString kValuesKey = WIDE("Software\\Kestrane\\FileTest\\Values");

// Any failure of stat counts as absent, not just a missing file.
bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Runs `body` in a child process; gives its exit code, or -1 if it died.
int ExitCodeInChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        // Stays 100 if the body throws, a number that the bodies here don't return for their own
        // failed steps.
        int code = 100;
        try {
            code = body();
        } catch (...) {}
        // Leaves at once, without exit handlers or a return into the copied test runner, which
        // would otherwise carry on with the tests in the child as well.
        _exit(code);
    }
    int status = 0;
    // The check for a failed fork comes first: waitpid with -1 would wait for whichever child ends
    // next.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryFileTest, AnotherProcessReadsEveryValueExactly) {
    // Built before the fork, so that both processes work from the same list.
    const auto cases = EveryKindOfValue();
    // A failed expectation in the child would be lost with its memory, so the child reports by
    // exit code: 1 for a value, 2 for the empty key.
    ASSERT_EQ(0, ExitCodeInChild([&] {
                  for (const auto& c : cases)
                      if (SetRaw(kValuesKey, c.value) != ERROR_SUCCESS) return 1;
                  // Closed when the body returns, before the child reaches _exit, which runs no
                  // destructors.
                  UniqueHKey empty;
                  return RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane\\FileTest\\Empty Key"), 0, nullptr,
                                         0, KEY_WRITE, nullptr, empty.put(), nullptr) == ERROR_SUCCESS
                             ? 0
                             : 2;
              }));

    // This process never saw those writes in memory: it reads them from the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The path is spelled in other letter case than the one written, so this also checks that
        // key lookup ignores case.
        auto stored = GetValue(WIDE("SOFTWARE\\kestrane\\FILETEST\\values"), c.value.name.c_str());
        ASSERT_TRUE(stored);
        EXPECT_EQ(c.value.type, stored->type);
        EXPECT_EQ(c.value.bytes, stored->bytes);
    }
    // Catches names that were merged or added on the way, which the lookups one by one would not
    // show.
    EXPECT_EQ(cases.size(), ListValueNames(kValuesKey).size());
    EXPECT_TRUE(KeyPresent(WIDE("Software\\Kestrane\\FileTest\\Empty Key")));

    const std::string text = ReadFileBytes(file_);
    // Nothing wrote a value to Software itself, yet it has a key line of its own: parents made
    // along the way are recorded too, and come before their children.
    EXPECT_EQ(0u, text.find("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"));
    EXPECT_NE(std::string::npos,
              text.find("[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Values]\r\n\"Text\"=\"hello world\"\r\n"));
}

TEST_F(RegistryFileTest, ChangesTravelBothWaysBetweenProcesses) {
    PutString(kValuesKey, WIDE("FromParent"), WIDE("p"));
    PutString(kValuesKey, WIDE("Doomed"), WIDE("d"));
    // The value lies one level down, so the delete in the child has to take a subkey along with
    // the tree.
    PutDword(WIDE("Software\\Kestrane\\FileTest\\DoomedTree\\Inner"), WIDE("V"), 1);

    // Each step of the child has its own exit code, so a failure tells which one went wrong.
    ASSERT_EQ(
        0, ExitCodeInChild([&] {
            if (GetString(kValuesKey, WIDE("FromParent")) != WString(WIDE("p"))) return 1;
            UniqueHKey key;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kValuesKey.c_str(), 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
                return 2;
            if (RegDeleteValueW(key.get(), WIDE("Doomed")) != ERROR_SUCCESS) return 3;
            if (RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane\\FileTest\\DoomedTree")) != ERROR_SUCCESS)
                return 4;
            return SetRaw(kValuesKey, {WIDE("FromChild"), REG_DWORD, {7, 0, 0, 0}}) == ERROR_SUCCESS ? 0 : 5;
        }));

    // The whole list is compared: Doomed must be gone, and the child's value comes after the one
    // that was there first.
    EXPECT_EQ(std::vector<WString>({WIDE("FromParent"), WIDE("FromChild")}), ListValueNames(kValuesKey));
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Kestrane\\FileTest\\DoomedTree")));
}

TEST_F(RegistryFileTest, HandleOpenedBeforeAnotherProcessDeletedItsKeySeesTheDeletion) {
    PutString(kValuesKey, WIDE("V"), WIDE("v"));
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kValuesKey.c_str(), 0, KEY_READ, key.put()));
    // Deletes an ancestor of the open key, not the key itself. The status serves as the exit code,
    // success being 0.
    ASSERT_EQ(0, ExitCodeInChild([&] { return RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane")); }));
    DWORD type = 0, size = 0;
    // Without a data buffer this asks for type and size alone. The handle has to report the
    // deletion, neither answering from what was read earlier nor saying that just the value is
    // missing.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(key.get(), WIDE("V"), nullptr, &type, nullptr, &size));
}

TEST_F(RegistryFileTest, ReadingNeverWritesTheFile) {
    // Lookups while there is no file at all: they must find nothing and must not create it.
    EXPECT_FALSE(KeyPresent(kValuesKey));
    EXPECT_FALSE(GetValue(kValuesKey, WIDE("V")));
    EXPECT_FALSE(FileExists(file_));

    PutString(kValuesKey, WIDE("V"), WIDE("v"));
    struct stat before {};
    ASSERT_EQ(0, stat(file_.c_str(), &before));
    const std::string bytes = ReadFileBytes(file_);
    EXPECT_EQ(std::vector<WString>{WIDE("V")}, ListValueNames(kValuesKey));
    EXPECT_TRUE(GetValue(kValuesKey, WIDE("V")));
    EXPECT_FALSE(GetValue(kValuesKey, WIDE("Missing")));
    // A refused write changes nothing either.
    posix_registry::AddFault({posix_registry::Call::SetValue, {}, {}, {}, ERROR_ACCESS_DENIED});
    // The injected error has to come back to the caller as it is, before anything reaches the
    // file.
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetRaw(kValuesKey, {WIDE("W"), REG_SZ, TextBytes(WIDE("w"))}));

    struct stat after {};
    ASSERT_EQ(0, stat(file_.c_str(), &after));
    // The two checks complete each other: a new inode shows a file replaced by a rename even if
    // its contents are equal, and the bytes show a change made in place.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
    EXPECT_EQ(bytes, ReadFileBytes(file_));
}

TEST_F(RegistryFileTest, RegeditsOwnUtf16FileIsReadAndOtherRootsAreLeftOut) {
    // Three roots, one of them wanted. The second merely begins with the right name and so must
    // not match, while the third differs in letter case alone and must.
    std::vector<regedit::Section> sections = {
        {WIDE("HKEY_LOCAL_MACHINE\\Software\\Kestrane"), {{WIDE("M"), REG_SZ, TextBytes(WIDE("machine"))}}},
        {WIDE("HKEY_CURRENT_USERS\\Software\\Kestrane"), {{WIDE("X"), REG_SZ, TextBytes(WIDE("lookalike"))}}},
        {WIDE("hkey_current_user\\Software\\Kestrane"), {{WIDE("U"), REG_SZ, TextBytes(WIDE("user"))}}},
    };
    WriteFileBytes(file_, regedit::EncodeUtf16LeWithBom(regedit::FormatRegText(sections)));

    EXPECT_EQ(std::optional<WString>(WIDE("user")), GetString(WIDE("Software\\Kestrane"), WIDE("U")));
    // X from the lookalike root would show up here if root names were compared by prefix.
    EXPECT_EQ(std::vector<WString>{WIDE("U")}, ListValueNames(WIDE("Software\\Kestrane")));
    EXPECT_FALSE(posix_registry::KeyExists(HKEY_LOCAL_MACHINE, WIDE("Software\\Kestrane")));
}

// A registry file with parts that cannot be read: what can be read is, a
// write goes through, and the parts it could not read stay as they were.
struct DamagedFile {
    const char* name;
    std::string bytes;
    bool keepsGood;                 // the good value in it reads back
    std::vector<std::string> kept;  // pieces of it that must stay, byte for byte, after a write
};
// GoogleTest finds this through the argument's namespace and prints the name instead of the
// contents, which in one case exceed a megabyte.
void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.name; }

// Holds NUL, LF, CR, quotes and brackets among the rest, so in a file it falls apart into several
// lines and is no single bad one.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

const std::string kGoodSection = "[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Values]\r\n\"Good\"=\"kept\"\r\n";

std::vector<DamagedFile> DamagedFiles() {
    const std::string header = kRegeditHeader;
    const std::string junkLine = "\x01\x02 not a line of the format \xFF\xFE\xC0 \x7F";
    // A case without the good section has keepsGood false. The explicit lengths are there for the
    // embedded NUL: "N"="a, the NUL and b" make 9 bytes, and the line break makes 11. The odd
    // UTF-16 case lists nothing to keep, as its stray last byte is no readable part of the text.
    // The pieces from files that are cut off end where the file ends.
    return {
        {"Empty", "", false, {}},
        {"HeaderOnly", header, false, {}},
        {"JunkLinesAroundAGoodKey", header + junkLine + "\r\n" + kGoodSection + junkLine + "\r\n", true, {junkLine}},
        {"CutInTheMiddleOfAWrappedHexValue",
         header + kGoodSection + "\"Cut\"=hex(7):61,00,\\\r\n  62,",
         true,
         {"\"Cut\"=hex(7):61,00,\\\r\n  62,"}},
        {"CutInTheMiddleOfAKeyLine",
         header + kGoodSection + "[HKEY_CURRENT_USER\\Cut sho",
         true,
         {"[HKEY_CURRENT_USER\\Cut sho"}},
        {"NulBytesInside",
         header + kGoodSection + std::string("\"N\"=\"a\0b\"\r\n", 11),
         true,
         {std::string("\"N\"=\"a\0b\"", 9)}},
        {"OddLengthUtf16", regedit::EncodeUtf16LeWithBom(FromUtf8(header + kGoodSection)) + "\x01", true, {}},
        {"AKeyLineAMegabyteLong",
         header + kGoodSection + "[" + std::string(1 << 20, 'k') + "\r\n",
         true,
         {"[" + std::string(1 << 20, 'k') + "\r\n"}},
        {"ControlBytesEverywhere", header + kGoodSection + AllBytes() + "\r\n", true, {AllBytes()}},
        // Wrapped data left open at the end would take in the next line written after it.
        {"EndsInOpenWrappedData", header + kGoodSection + "\"W\"=hex:01,\\\r\n", true, {"\"W\"=hex:01,\\\r\n"}},
        {"OtherRootEndsInOpenWrappedData",
         header + kGoodSection + "[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"W\"=hex:01,\\",
         true,
         {"[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"W\"=hex:01,\\"}},
        {"AKeyLineWithControlCharacters",
         header + kGoodSection + "[HKEY_CURRENT_USER\\Software\\A\x01B]\r\n\"X\"=\"x\"\r\n",
         true,
         {"[HKEY_CURRENT_USER\\Software\\A\x01B]\r\n\"X\"=\"x\"\r\n"}},
    };
}

// RegistryFileTest is already a GoogleTest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DamagedFileTest : public RegistryFileTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFileTest, IsReadAroundItsBadPartsAndKeepsThemThroughAWrite) {
    const DamagedFile& f = GetParam();
    WriteFileBytes(file_, f.bytes);
    // Compares two truths: the value must read back in the files that have it and must be missing
    // from those that don't.
    EXPECT_EQ(f.keepsGood, GetString(kValuesKey, WIDE("Good")) == WString(WIDE("kept")));

    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("New"), REG_DWORD, {1, 0, 0, 0}}));
    const std::string after = ReadFileBytes(file_);
    // The pieces are searched as std::string, so those with NUL bytes are compared in full. The
    // message is cut to 80 bytes because one piece is a megabyte long.
    for (const auto& piece : f.kept) EXPECT_NE(std::string::npos, after.find(piece)) << "lost: " << piece.substr(0, 80);

    // Another process reads the file as it is now.
    ReadAsANewProcess();
    // Fails if the new line was taken in by wrapped data left open before it, even though the
    // write itself reported success.
    EXPECT_TRUE(GetValue(kValuesKey, WIDE("New")));
    EXPECT_EQ(f.keepsGood, GetString(kValuesKey, WIDE("Good")) == WString(WIDE("kept")));
    // And a second write keeps them too.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("Newer"), REG_DWORD, {2, 0, 0, 0}}));
    const std::string later = ReadFileBytes(file_);
    // By now the file has been read again from what the first write left, so this shows that the
    // unreadable parts are carried along by a later reader as well.
    for (const auto& piece : f.kept) EXPECT_NE(std::string::npos, later.find(piece)) << "lost: " << piece.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(DamagedFiles()), CaseName());

TEST_F(RegistryFileTest, WritersInTwoProcessesAtOnceLoseNothing) {
    constexpr int kWritesPerProcess = 60;
    // A starting gate: nobody ever writes to this pipe. The children block in read until the last
    // write end is closed, which read reports as end of file, returning 0.
    int go[2];
    ASSERT_EQ(0, pipe(go));
    auto writer = [&](char tag) {
        // The tag is captured by copy because the returned lambda outlives the parameter; a
        // reference would dangle.
        return [&, tag] {
            // The child has its own copy of the write end. Left open, it would keep this very read
            // from ever returning.
            close(go[1]);
            char byte;
            if (read(go[0], &byte, 1) < 0) return 1;
            for (int i = 0; i < kWritesPerProcess; ++i) {
                WString name = WidenAscii(std::string(1, tag) + std::to_string(i));
                // Ten subkeys for each writer, so both keep adding keys as well as values to the
                // one they share. For example, a37 goes into subkey a7.
                WString keyPath = kValuesKey + WIDE("\\") + WidenAscii(std::string(1, tag) + std::to_string(i % 10));
                if (SetRaw(kValuesKey, {name, REG_DWORD, {uint8_t(i), 0, 0, 0}}) != ERROR_SUCCESS) return 2;
                if (SetRaw(keyPath, {name, REG_SZ, TextBytes(name)}) != ERROR_SUCCESS) return 3;
            }
            return 0;
        };
    };
    pid_t children[2];
    int index = 0;
    for (char tag : {'a', 'b'}) {
        children[index] = fork();
        // The child ends here and never reaches the next turn of the loop, where it would fork a
        // child of its own.
        if (children[index] == 0) _exit(writer(tag)());
        ASSERT_GT(children[index], 0);
        ++index;
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        // A child killed by a signal fails here too, not just one that returned an error code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // 2 * 60 = 120 names. A writer that saved from an outdated view would wipe out some of the
    // other's.
    EXPECT_EQ(size_t{2 * kWritesPerProcess}, ListValueNames(kValuesKey).size());
    for (char tag : {'a', 'b'})
        for (int i = 0; i < kWritesPerProcess; ++i) {
            WString name = WidenAscii(std::string(1, tag) + std::to_string(i));
            WString keyPath = kValuesKey + WIDE("\\") + WidenAscii(std::string(1, tag) + std::to_string(i % 10));
            EXPECT_EQ(std::optional<WString>(name), GetString(keyPath, name.c_str())) << ToUtf8(name);
        }
}

TEST_F(RegistryFileTest, WithoutTheVariableTheHiveStaysInMemory) {
    unsetenv(posix_registry::kRegistryFileVariable);
    // Removes a lock file that may already be there, so that the check below tells whether the
    // calls in this test made one.
    unlink((file_ + ".lock").c_str());
    PutString(kValuesKey, WIDE("V"), WIDE("memory"));
    EXPECT_EQ(std::optional<WString>(WIDE("memory")), GetString(kValuesKey, WIDE("V")));
    EXPECT_FALSE(FileExists(file_));
    EXPECT_FALSE(FileExists(file_ + ".lock"));
    // Another process does not see it.
    setenv(posix_registry::kRegistryFileVariable, file_.c_str(), 1);
    // The variable takes effect again within the running process: the next call goes by the file,
    // and the value that was held in memory must not show through.
    EXPECT_FALSE(GetValue(kValuesKey, WIDE("V")));
}

// A value that tells by itself whether it is whole: "<n>:" then n letters.
std::vector<uint8_t> WholeText(int n) {
    // The letter depends on the length, so a mix of two values gives itself away. For 3 the text
    // is 3:ddd, for 27 it is 27: and then 27 times b.
    std::string text = std::to_string(n) + ":" + std::string(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
    return TextBytes(WidenAscii(text));
}

// Empty when `bytes` are a whole WholeText value.
std::string CheckWhole(const std::vector<uint8_t>& bytes) {
    const std::string text = ToUtf8(BytesText(bytes));
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return "no length in \"" + text.substr(0, 40) + "\"";
    const int n = std::stoi(text.substr(0, colon));
    // Checks both the length and the letters: 3:ddd must be 1 + 1 + 3 = 5 characters, with nothing
    // but d after the colon.
    if (text.size() != colon + 1 + static_cast<size_t>(n) ||
        text.find_first_not_of(static_cast<char>('a' + n % 26), colon + 1) != std::string::npos)
        return "torn value of length " + std::to_string(n) + ": " + std::to_string(text.size() - colon - 1) +
               " letters";
    // The terminator counts as one more unit of two bytes, so 3:ddd takes 12 bytes.
    if (bytes.size() != (text.size() + 1) * 2) return "bytes after the text";
    return "";
}

TEST_F(RegistryFileTest, AWriterKilledInTheMiddleOfAWriteLeavesOnlyWholeValues) {
    constexpr int kRounds = 24;
    // Stays -1 until some round finds proof that a writer completed a write.
    int lastSeen = -1;
    for (int round = 0; round < kRounds; ++round) {
        // The child has no way out of its loop and needs no exit call; the kill below is what ends
        // it.
        pid_t pid = fork();
        if (pid == 0) {
            // Values long and short, a deletion now and then, and now and
            // then a large value, so that whole rewrites happen too.
            for (int i = 1;; ++i) {
                // Gives lengths from 1 to 3000 that jump about from pass to pass: in round 0 the
                // first is 7919 % 3000 + 1 = 1920. The round shifts the sequence, so the rounds
                // don't repeat each other.
                const int n = (i * 7919 + round * 131) % 3000 + 1;
                SetRaw(kValuesKey, {WIDE("V"), REG_SZ, WholeText(n)});
                SetRaw(kValuesKey + WIDE("\\Sub") + WidenAscii(std::to_string(i % 4)),
                       {WIDE("W"), REG_SZ, WholeText(n / 2 + 1)});
                // Because of this V may rightly be missing when the parent looks.
                if (i % 9 == 0) {
                    UniqueHKey key;
                    if (RegOpenKeyExW(HKEY_CURRENT_USER, kValuesKey.c_str(), 0, KEY_WRITE, key.put()) == ERROR_SUCCESS)
                        RegDeleteValueW(key.get(), WIDE("V"));
                }
                // From 150025 letters up, at two bytes each, this is some 300 kB in a single
                // value.
                if (i % 25 == 0) SetRaw(kValuesKey, {WIDE("Big"), REG_SZ, WholeText(150000 + i)});
            }
        }
        ASSERT_GT(pid, 0);
        // Waits from 3 ms to just under 43 ms, a different time in each round, so that the kill
        // hits different stages of the work. Round 6, for example, waits 3000 + 6302 microseconds.
        usleep(static_cast<useconds_t>(3000 + (round * 7717) % 40000));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the end of the child makes sure that it changes nothing more while the file
        // is being examined.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));

        SCOPED_TRACE("round " + std::to_string(round));
        ReadAsANewProcess();
        RawValue value;
        // Each name is asked for in each key, though V and Big are written to the top key and W to
        // the subkeys. The combinations that never exist are passed over as not found.
        for (const WString& key : {kValuesKey, kValuesKey + WIDE("\\Sub0"), kValuesKey + WIDE("\\Sub3")}) {
            for (const WChar* name : {WIDE("V"), WIDE("W"), WIDE("Big")}) {
                LSTATUS read = QueryRaw(key, name, value);
                // Missing is a valid outcome: the writer may have been killed before it got there,
                // or just after deleting V. Any other error means that the file could not be read
                // properly.
                if (read == ERROR_FILE_NOT_FOUND) continue;
                ASSERT_EQ(ERROR_SUCCESS, read) << ToUtf8(key) << " " << ToUtf8(name);
                EXPECT_EQ("", CheckWhole(value.bytes)) << ToUtf8(key) << " " << ToUtf8(name);
            }
        }
        // Sub1 is written in the very first pass, as 1 % 4 is 1. What one round wrote stays for
        // the next, so a single writer that got this far is enough.
        if (QueryRaw(kValuesKey + WIDE("\\Sub1"), WIDE("W"), value) == ERROR_SUCCESS) lastSeen = round;
        // This process writes on where the killed one stopped.
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("Survivor"), REG_SZ, WholeText(round + 1)}));
        ReadAsANewProcess();
        ASSERT_EQ(ERROR_SUCCESS, QueryRaw(kValuesKey, WIDE("Survivor"), value));
        // If the killed process left a partial write behind, the value written after it must still
        // be read in full.
        EXPECT_EQ("", CheckWhole(value.bytes));
    }
    EXPECT_GE(lastSeen, 0) << "no writer got as far as its first writes: the rounds proved nothing";
}

// How the file changes behind this process's back.
struct OutsideChange {
    const char* name;
    // Changes "Software\Kestrane\FileTest\Values" "V" to "after" as another process or program would.
    std::function<void(const std::string& file)> change;
    bool fileRemains;  // false: the change deletes the file, and with it the value
};
void PrintTo(const OutsideChange& c, std::ostream* os) { *os << c.name; }

// The text goes between the quotes as it is, without escaping, so it must not contain quotes or
// backslashes.
std::string FileWithValue(const char* text) {
    return std::string(kRegeditHeader) + "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Values]\r\n\"V\"=\"" +
           text + "\"\r\n\"Other\"=\"padding that makes the two files differ in length\"\r\n";
}

const OutsideChange kOutsideChanges[] = {
    {"WrittenThroughTheRegistryByAnotherProcess",
     [](const std::string&) {
         // The exit code is not looked at here; if the child's write fails, the test notices
         // because V still says "before".
         ExitCodeInChild([] {
             return SetRaw(kValuesKey, {WIDE("V"), REG_SZ, TextBytes(WIDE("after"))}) == ERROR_SUCCESS ? 0 : 1;
         });
     },
     true},
    {"WrittenByAnotherProcessThatRewroteTheWholeFile",
     [](const std::string&) {
         ExitCodeInChild([] {
             // Enough data that the file is written anew at least once.
             for (int i = 0; i < 6; ++i)
                 if (SetRaw(kValuesKey, {WIDE("Filler"), REG_BINARY, std::vector<uint8_t>(400000, uint8_t(i))}) !=
                     ERROR_SUCCESS)
                     return 2;
             // Written after six fillers of 400000 bytes, so V has to be found in the file as it
             // stands after the rewriting.
             return SetRaw(kValuesKey, {WIDE("V"), REG_SZ, TextBytes(WIDE("after"))}) == ERROR_SUCCESS ? 0 : 1;
         });
     },
     true},
    {"ReplacedByAnotherProgram",
     [](const std::string& file) {
         // The rename puts a different file under the same path. A reader that went by a
         // descriptor opened earlier would go on seeing the old contents.
         WriteFileBytes(file + ".new", FileWithValue("after"));
         rename((file + ".new").c_str(), file.c_str());
     },
     true},
    {"EditedInPlaceByAnotherProgram",
     [](const std::string& file) { WriteFileBytes(file, FileWithValue("after, longer")); }, true},
    {"WrittenByAnotherProcessAfterTheLockFileWasRemoved",
     [](const std::string& file) {
         // A lock file made anew under the same name is a different file, so a lock on the removed
         // one no longer keeps the two processes apart.
         unlink((file + ".lock").c_str());
         ExitCodeInChild([] {
             return SetRaw(kValuesKey, {WIDE("V"), REG_SZ, TextBytes(WIDE("after"))}) == ERROR_SUCCESS ? 0 : 1;
         });
     },
     true},
    {"Deleted", [](const std::string& file) { unlink(file.c_str()); }, false},
};

class OutsideChangeTest : public RegistryFileTest, public ::testing::WithParamInterface<OutsideChange> {};

TEST_P(OutsideChangeTest, IsSeenByTheNextCall) {
    WriteFileBytes(file_, FileWithValue("before"));
    // Makes this process read the file before the change; without it, the later lookup would be a
    // first read and prove nothing about noticing changes.
    ASSERT_EQ(std::optional<WString>(WIDE("before")), GetString(kValuesKey, WIDE("V")));
    // A write of its own, so that the change also meets a process that has already written to the
    // file and not just read it.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("Mine"), REG_DWORD, {1, 0, 0, 0}}));

    GetParam().change(file_);

    if (GetParam().fileRemains) {
        // A prefix is enough, since the edit in place leaves "after, longer" while the other
        // changes leave "after".
        const auto text = GetString(kValuesKey, WIDE("V"));
        EXPECT_TRUE(text && text->rfind(WIDE("after"), 0) == 0) << (text ? ToUtf8(*text) : "(none)");
    } else {
        EXPECT_FALSE(GetValue(kValuesKey, WIDE("V")));
    }
    // A write now keeps what the change left.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("Later"), REG_DWORD, {2, 0, 0, 0}}));
    ReadAsANewProcess();
    // Where the file was deleted, the write above must not bring V back from memory; in the other
    // cases it must not lose V.
    EXPECT_EQ(GetParam().fileRemains, GetValue(kValuesKey, WIDE("V")).has_value());
    EXPECT_TRUE(GetValue(kValuesKey, WIDE("Later")));
}

INSTANTIATE_TEST_SUITE_P(Changes, OutsideChangeTest, ::testing::ValuesIn(kOutsideChanges), CaseName());

}  // namespace

}  // namespace kestrane
