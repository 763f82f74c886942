// The platform facilities the support tool stands on, the same on Windows
// (under Wine) and on the posix layer where both can: file streams, the
// registry's two views, the change wait, and the texts read from streams.

#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/system_info.h"
#include "platform/testing/file_streams.h"
#include "platform/unique_hkey.h"
#include "tests/tools/bounded_call.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/readers/installation_files.h"
#include "tools/kestrane-diag/readers/sha256.h"

namespace kestrane {

namespace {

TEST(FileStreamTest, WritesReadsAndRemovesAStreamBesideTheFile) {
    ScratchFolder folder;
    const WString file = FromUtf8(folder.File("a.dll"));
    EXPECT_FALSE(WriteFileStream(file, WIDE("Zone.Identifier"), "x")) << "a stream of a file that is not there";
    WriteFile(folder.path() / "a.dll", "MZ");
    EXPECT_EQ(FileBytes::State::Missing, ReadFileStream(file, WIDE("Zone.Identifier")).state);
    EXPECT_EQ(StreamRemoval::Absent, RemoveFileStream(file, WIDE("Zone.Identifier")));

    ASSERT_TRUE(WriteFileStream(file, WIDE("Zone.Identifier"), "[ZoneTransfer]\r\nZoneId=3\r\n"));
    const FileBytes stream = ReadFileStream(file, WIDE("Zone.Identifier"));
    EXPECT_EQ(FileBytes::State::Read, stream.state);
    EXPECT_EQ("[ZoneTransfer]\r\nZoneId=3\r\n", stream.bytes);
    EXPECT_EQ("MZ", ReadFile(folder.path() / "a.dll")) << "the stream went into the file";
    // Wine and the posix layer keep the stream as a file of its own, which a
    // listing shows; the tool's listing leaves it out.
    bool listed = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        listed |= entry.path().filename().string() == "a.dll:Zone.Identifier";
    EXPECT_TRUE(listed);
    EXPECT_TRUE(IsStreamEntryName(WIDE("a.dll:Zone.Identifier")));
    EXPECT_FALSE(IsStreamEntryName(WIDE("a.dll")));
    const auto listing = diag::ListInstallation(FromUtf8(folder.File("")).substr(0, file.size() - 6), nullptr);
    ASSERT_EQ(1u, listing.files.size());
    EXPECT_EQ(WString(WIDE("a.dll")), listing.files[0].name);
    EXPECT_EQ(std::optional<int>(3), listing.files[0].mark.zoneId);

    EXPECT_EQ(StreamRemoval::Removed, RemoveFileStream(file, WIDE("Zone.Identifier")));
    EXPECT_EQ(FileBytes::State::Missing, ReadFileStream(file, WIDE("Zone.Identifier")).state);
    EXPECT_EQ("MZ", ReadFile(folder.path() / "a.dll"));
}

#ifndef _WIN32
// A stream is a regular file of its own: a link in its place is neither read
// nor written through, a FIFO neither read nor written, either of which
// would wait for the other end for ever.
TEST(FileStreamTest, OnlyARegularFileIsAStream) {
    ScratchFolder folder;
    WriteFile(folder.path() / "a.dll", "MZ");
    WriteFile(folder.path() / "victim", "victim");
    const WString file = FromUtf8(folder.File("a.dll"));
    const std::string stream = folder.File("a.dll:Zone.Identifier");
    const WChar* const zone = WIDE("Zone.Identifier");

    ASSERT_EQ(0, symlink(folder.File("victim").c_str(), stream.c_str()));
    EXPECT_EQ(FileBytes::State::NotRegular, ReadFileStream(file, zone).state);
    EXPECT_FALSE(WriteFileStream(file, zone, "[ZoneTransfer]\r\nZoneId=3\r\n"));
    EXPECT_EQ("victim", ReadFile(folder.path() / "victim"));
    ASSERT_EQ(0, unlink(stream.c_str()));

    const Fifo fifo(stream);
    ASSERT_TRUE(fifo.made());
    const auto read = RunBounded([&] { return ReadFileStream(file, zone); }, [&] { fifo.Release(); });
    EXPECT_FALSE(read.hung) << "the read waited on the FIFO";
    EXPECT_EQ(FileBytes::State::NotRegular, read.result.state);
    const auto written = RunBounded([&] { return WriteFileStream(file, zone, "x"); }, [&] { fifo.Release(); });
    EXPECT_FALSE(written.hung) << "the write waited on the FIFO";
    EXPECT_FALSE(written.result);
    struct stat info {};
    EXPECT_EQ(0, lstat(stream.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
#endif

// Only a regular file is read, and one past the limit not at all; the start
// of a file is read whatever its size.
TEST(RegularFileTest, ReadsARegularFileWithinItsLimit) {
    ScratchFolder folder;
    WriteFile(folder.path() / "ten", "0123456789");
    std::filesystem::create_directories(folder.path() / "folder");
    using State = FileBytes::State;
    struct Case {
        const char* name;
        size_t limit;
        bool startOnly;
        State state;
        std::string bytes;
        uint64_t size;
    };
    const Case cases[] = {
        {"ten", 10, false, State::Read, "0123456789", 10}, {"ten", 9, false, State::TooLarge, "", 10},
        {"ten", 4, true, State::Read, "0123", 10},         {"ten", 20, true, State::Read, "0123456789", 10},
        {"folder", 10, false, State::NotRegular, "", 0},   {"folder", 10, true, State::NotRegular, "", 0},
        {"absent", 10, false, State::Missing, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.startOnly ? ", its start" : "") + ", limit " + std::to_string(c.limit));
        const WString path = FromUtf8(folder.File(c.name));
        const FileBytes got = c.startOnly ? ReadRegularFileStart(path, c.limit) : ReadRegularFile(path, c.limit);
        EXPECT_EQ(c.state, got.state);
        EXPECT_EQ(c.bytes, got.bytes);
        EXPECT_EQ(c.size, got.size);
    }
    EXPECT_EQ(std::optional<FileFacts>(), RegularFileFacts(FromUtf8(folder.File("folder"))));
    EXPECT_EQ(10u, RegularFileFacts(FromUtf8(folder.File("ten"))).value_or(FileFacts{}).size);
}

TEST(ZoneIdentifierTest, ReadsTheZoneAsBrowsersWriteIt) {
    struct Case {
        const char* label;
        std::string stream;
        std::optional<int> zone;
    };
    std::string utf16 = "\xFF\xFE";
    AppendUtf16Le(WIDE("[ZoneTransfer]\r\nZoneId=4\r\n"), utf16);
    const Case cases[] = {
        {"as Windows writes it", "[ZoneTransfer]\r\nZoneId=3\r\n", 3},
        {"with the referrer", "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.com/\r\nHostUrl=x\r\n", 3},
        {"spaces and case", "[zonetransfer]\n  zoneid = 2 \n", 2},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[ZoneTransfer]\nZoneId=1\n", 1},
        {"UTF-16 with its byte order mark", utf16, 4},
        {"no section", "ZoneId=3\r\n", std::nullopt},
        {"another section", "[Other]\r\nZoneId=3\r\n", std::nullopt},
        {"section after another", "[Other]\r\nZoneId=1\r\n[ZoneTransfer]\r\nZoneId=3\r\n", 3},
        {"not a number", "[ZoneTransfer]\r\nZoneId=three\r\n", std::nullopt},
        {"too large", "[ZoneTransfer]\r\nZoneId=99999999999\r\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.zone, diag::ParseZoneId(c.stream)) << c.label;
}

// FIPS 180-4's examples, and lengths at the padding's edges (as sha256sum gives them).
TEST(Sha256Test, DigestsTheStandardsVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // The padding's edges: 55 bytes fit one block with the length, 56 do not.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.digest, diag::Sha256Hex(c.input)) << c.input.size() << " bytes";
}

// 64-bit Windows keeps HKLM\Software twice; the 32-bit view is Wow6432Node.
TEST(RegistryViewTest, TheThirtyTwoBitViewOfTheMachineIsWow6432Node) {
    const WString key = WIDE("Software\\KestraneViewProbe");
    auto cleanup = [&] {
        for (REGSAM view : {REGSAM{KEY_WOW64_32KEY}, REGSAM{KEY_WOW64_64KEY}}) {
            UniqueHKey software;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WIDE("Software"), 0, KEY_READ | KEY_WRITE | view, software.put()) ==
                ERROR_SUCCESS)
                RegDeleteTreeW(software.get(), WIDE("KestraneViewProbe"));
        }
    };
    cleanup();
    PutMachineDword(key, WIDE("Bits"), 32, KEY_WOW64_32KEY);
    PutMachineDword(key, WIDE("Bits"), 64, KEY_WOW64_64KEY);
    auto read = [&](const WString& path, REGSAM view) -> std::optional<DWORD> {
        UniqueHKey opened;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, opened.put()) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD value = 0, size = 4;
        if (RegQueryValueExW(opened.get(), WIDE("Bits"), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return value;
    };
    EXPECT_EQ(std::optional<DWORD>(32), read(key, KEY_WOW64_32KEY));
    EXPECT_EQ(std::optional<DWORD>(64), read(key, KEY_WOW64_64KEY));
    EXPECT_EQ(std::optional<DWORD>(32), read(WIDE("Software\\Wow6432Node\\KestraneViewProbe"), KEY_WOW64_64KEY));
    EXPECT_EQ(std::optional<DWORD>(sizeof(void*) == 8 ? 64 : 32), read(key, 0)) << "a process's own view";
    cleanup();
}

// Where the per-user class of a 32-bit process lies: the posix layer keeps
// it in Software\Classes\Wow6432Node\CLSID as 64-bit Windows does; Wine 8
// keeps one per-user class key for both views.
TEST(RegistryViewTest, PerUserClassesOfTheThirtyTwoBitView) {
    const WString clsid = WIDE("Software\\Classes\\CLSID\\{0B5A8C3E-1111-2222-3333-444444444444}");
    UniqueHKey created;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, clsid.c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE | KEY_WOW64_32KEY, nullptr, created.put(), nullptr));
    created.reset();
    const bool inWow6432Node =
        KeyPresent(WIDE("Software\\Classes\\Wow6432Node\\CLSID\\{0B5A8C3E-1111-2222-3333-444444444444}"));
#ifdef _WIN32
    EXPECT_FALSE(inWow6432Node) << "Wine now redirects per-user classes: the status tests can cover HKCU views too";
#else
    EXPECT_TRUE(inWow6432Node);
    EXPECT_FALSE(KeyPresent(clsid));
#endif
    DeleteTree(clsid);
    DeleteTree(WIDE("Software\\Classes\\Wow6432Node"));
}

TEST(KeyChangeWaitTest, WakesOnAChangeOrWhenTheTimeRunsOut) {
    const WString key = WIDE("Software\\Kestrane\\WaitProbe");
    PutDword(key, WIDE("Count"), 0);
    KeyChangeWait wait(HKEY_CURRENT_USER, key);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait.Wait(150)) << "nothing changed";
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(140));
#ifdef _WIN32
    // RegNotifyChangeKeyValue, as Wine implements it.
    EXPECT_TRUE(wait.Notifies());
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PutDword(key, WIDE("Count"), 1);
    });
    started = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait.Wait(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    writer.join();
    // It asks again for the next change.
    std::thread second([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PutDword(key, WIDE("Count"), 2);
    });
    EXPECT_TRUE(wait.Wait(5000));
    second.join();
#else
    // The posix registry cannot notify: each wait is the poll's pause.
    EXPECT_FALSE(wait.Notifies());
    PutDword(key, WIDE("Count"), 1);
    EXPECT_FALSE(wait.Wait(50));
#endif
    DeleteTree(key);
}

}  // namespace

}  // namespace kestrane
