// The file behind the posix HKEY_CURRENT_USER: what one process writes
// another reads, exactly; damaged files; writers in two processes at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/posix/registry_file.h"
#include "platform/posix/registry_testing.h"
#include "platform/regedit_format.h"
#include "platform/unique_hkey.h"
#include "tests/registry_file/value_cases.h"
#include "tests/support/registry_fixture.h"

namespace {

const WString kValuesKey = WIDE("Software\\Kestrane\\FileTest\\Values");

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Runs `body` in a child process; gives its exit code, or -1 if it died.
int RunInChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LSTATUS SetRaw(const WString& keyPath, const regedit::Value& value) {
    UniqueHKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                     nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.bytes.data(),
                          static_cast<DWORD>(value.bytes.size()));
}

class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrane-registry-file-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        directory_ = pattern;
        file_ = directory_ + "/hkcu.reg";
        setenv(posix_registry::kRegistryFileVariable, file_.c_str(), 1);
        posix_registry::Reset();
    }
    void TearDown() override {
        posix_registry::ClearFaults();
        unsetenv(posix_registry::kRegistryFileVariable);
        posix_registry::Reset();
        for (const char* suffix : {"", ".lock", ".tmp"}) unlink((file_ + suffix).c_str());
        rmdir(directory_.c_str());
    }

    std::string directory_;
    std::string file_;
};

TEST_F(RegistryFileTest, AnotherProcessReadsEveryValueExactly) {
    const auto cases = EveryKindOfValue();
    ASSERT_EQ(0, RunInChild([&] {
        for (const auto& c : cases)
            if (SetRaw(kValuesKey, c.value) != ERROR_SUCCESS) return 1;
        UniqueHKey empty;
        return RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane\\FileTest\\Empty Key"), 0, nullptr, 0,
                               KEY_WRITE, nullptr, empty.put(), nullptr) == ERROR_SUCCESS ? 0 : 2;
    }));

    // This process never saw those writes in memory: it reads them from the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto stored = GetValue(WIDE("SOFTWARE\\kestrane\\FILETEST\\values"), c.value.name.c_str());
        ASSERT_TRUE(stored);
        EXPECT_EQ(c.value.type, stored->type);
        EXPECT_EQ(c.value.bytes, stored->bytes);
    }
    EXPECT_EQ(cases.size(), ListValueNames(kValuesKey).size());
    EXPECT_TRUE(KeyPresent(WIDE("Software\\Kestrane\\FileTest\\Empty Key")));

    const std::string text = ReadFileBytes(file_);
    EXPECT_EQ(0u, text.find("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"));
    EXPECT_NE(std::string::npos, text.find("[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Values]\r\n\"Text\"=\"hello world\"\r\n"));
}

TEST_F(RegistryFileTest, ChangesTravelBothWaysBetweenProcesses) {
    PutString(kValuesKey, WIDE("FromParent"), WIDE("p"));
    PutString(kValuesKey, WIDE("Doomed"), WIDE("d"));
    PutDword(WIDE("Software\\Kestrane\\FileTest\\DoomedTree\\Inner"), WIDE("V"), 1);

    ASSERT_EQ(0, RunInChild([&] {
        if (GetString(kValuesKey, WIDE("FromParent")) != WString(WIDE("p"))) return 1;
        UniqueHKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kValuesKey.c_str(), 0, KEY_WRITE, key.put()) != ERROR_SUCCESS) return 2;
        if (RegDeleteValueW(key.get(), WIDE("Doomed")) != ERROR_SUCCESS) return 3;
        if (RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane\\FileTest\\DoomedTree")) != ERROR_SUCCESS)
            return 4;
        return SetRaw(kValuesKey, {WIDE("FromChild"), REG_DWORD, {7, 0, 0, 0}}) == ERROR_SUCCESS ? 0 : 5;
    }));

    EXPECT_EQ(std::vector<WString>({WIDE("FromParent"), WIDE("FromChild")}), ListValueNames(kValuesKey));
    EXPECT_FALSE(KeyPresent(WIDE("Software\\Kestrane\\FileTest\\DoomedTree")));
}

TEST_F(RegistryFileTest, HandleOpenedBeforeAnotherProcessDeletedItsKeySeesTheDeletion) {
    PutString(kValuesKey, WIDE("V"), WIDE("v"));
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kValuesKey.c_str(), 0, KEY_READ, key.put()));
    ASSERT_EQ(0, RunInChild([&] { return RegDeleteTreeW(HKEY_CURRENT_USER, WIDE("Software\\Kestrane")); }));
    DWORD type = 0, size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(key.get(), WIDE("V"), nullptr, &type, nullptr, &size));
}

TEST_F(RegistryFileTest, ReadingNeverWritesTheFile) {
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
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetRaw(kValuesKey, {WIDE("W"), REG_SZ, TextBytes(WIDE("w"))}));

    struct stat after {};
    ASSERT_EQ(0, stat(file_.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was replaced";
    EXPECT_EQ(bytes, ReadFileBytes(file_));
}

TEST_F(RegistryFileTest, RegeditsOwnUtf16FileIsReadAndOtherRootsAreLeftOut) {
    std::vector<regedit::Section> sections = {
        {WIDE("HKEY_LOCAL_MACHINE\\Software\\Kestrane"), {{WIDE("M"), REG_SZ, TextBytes(WIDE("machine"))}}},
        {WIDE("HKEY_CURRENT_USERS\\Software\\Kestrane"), {{WIDE("X"), REG_SZ, TextBytes(WIDE("lookalike"))}}},
        {WIDE("hkey_current_user\\Software\\Kestrane"), {{WIDE("U"), REG_SZ, TextBytes(WIDE("user"))}}},
    };
    WriteFileBytes(file_, regedit::EncodeUtf16LeWithBom(regedit::FormatRegText(sections)));

    EXPECT_EQ(std::optional<WString>(WIDE("user")), GetString(WIDE("Software\\Kestrane"), WIDE("U")));
    EXPECT_EQ(std::vector<WString>{WIDE("U")}, ListValueNames(WIDE("Software\\Kestrane")));
    EXPECT_FALSE(posix_registry::KeyExists(HKEY_LOCAL_MACHINE, WIDE("Software\\Kestrane")));
}

TEST_F(RegistryFileTest, DamagedFileIsReadAroundItsBadPartsAndThenRewrittenClean) {
    std::string junk;
    for (int b = 0; b < 256; ++b) junk.push_back(static_cast<char>(b));
    const std::string good = "[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Values]\r\n\"Good\"=\"kept\"\r\n";
    const struct {
        const char* label;
        std::string bytes;
        bool keepsGood;
    } files[] = {
        {"empty", "", false},
        {"header only", "Windows Registry Editor Version 5.00\r\n", false},
        {"junk bytes", junk + junk, false},
        {"junk around a good key", junk + "\n" + good + junk, true},
        {"cut in the middle of a wrapped hex value", good + "\"Cut\"=hex(7):61,00,\\\r\n  62,", true},
        {"cut in the middle of a key line", good + "[HKEY_CURRENT_USER\\Softw", true},
        {"NUL bytes inside", good + std::string("\"N\"=\"a\0b\"\r\n", 11), true},
        {"odd-length UTF-16", regedit::EncodeUtf16LeWithBom(FromUtf8(good)) + "\x01", true},
        {"a key line a megabyte long", good + "[" + std::string(1 << 20, 'k') + "\r\n", true},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.label);
        WriteFileBytes(file_, f.bytes);
        EXPECT_EQ(f.keepsGood, GetString(kValuesKey, WIDE("Good")) == WString(WIDE("kept")));

        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kValuesKey, {WIDE("New"), REG_DWORD, {1, 0, 0, 0}}));
        posix_registry::Key reread = posix_registry::ParseHiveFile(ReadFileBytes(file_));
        EXPECT_EQ(posix_registry::FormatHiveFile(reread), ReadFileBytes(file_));
        EXPECT_TRUE(GetValue(kValuesKey, WIDE("New")));
    }
}

TEST_F(RegistryFileTest, WritersInTwoProcessesAtOnceLoseNothing) {
    constexpr int kWritesPerProcess = 60;
    int go[2];
    ASSERT_EQ(0, pipe(go));
    auto writer = [&](char tag) {
        return [&, tag] {
            close(go[1]);
            char byte;
            if (read(go[0], &byte, 1) < 0) return 1;
            for (int i = 0; i < kWritesPerProcess; ++i) {
                WString name = WidenAscii(std::string(1, tag) + std::to_string(i));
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
        if (children[index] == 0) _exit(writer(tag)());
        ASSERT_GT(children[index], 0);
        ++index;
    }
    close(go[0]);
    close(go[1]);  // both start now
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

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
    unlink((file_ + ".lock").c_str());
    PutString(kValuesKey, WIDE("V"), WIDE("memory"));
    EXPECT_EQ(std::optional<WString>(WIDE("memory")), GetString(kValuesKey, WIDE("V")));
    EXPECT_FALSE(FileExists(file_));
    EXPECT_FALSE(FileExists(file_ + ".lock"));
    // Another process does not see it.
    setenv(posix_registry::kRegistryFileVariable, file_.c_str(), 1);
    EXPECT_FALSE(GetValue(kValuesKey, WIDE("V")));
}

TEST_F(RegistryFileTest, AnUnusableFileLeavesTheRegistryWorkingInMemory) {
    setenv(posix_registry::kRegistryFileVariable, (directory_ + "/missing-folder/hkcu.reg").c_str(), 1);
    PutString(kValuesKey, WIDE("V"), WIDE("v"));
    EXPECT_EQ(std::optional<WString>(WIDE("v")), GetString(kValuesKey, WIDE("V")));
    EXPECT_FALSE(FileExists(directory_ + "/missing-folder"));
}

}  // namespace
