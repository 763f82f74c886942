// The registry file as the file system hands it to us: writes that cannot
// reach the file fail with the Win32 error that fits and leave nothing
// behind; paths that are not regular files are refused without being
// opened for long or replaced; symbolic links are written through; planted
// temporary files are not followed; the file keeps its mode and owner.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/testing/registry.h"
#include "tests/registry_file/file_fixture.h"

namespace kestrane {

namespace {

// Tries the registry code against places that refuse writes, special files, links and files with
// set permissions. Tables pair a set-up with the outcome it must lead to, and set-ups that change
// the user, mounts, limits or umask run in a forked child, which answers with an empty string, a
// "skip: " text or what went wrong. The link, planted-file and mode tests run in the test program
// itself and write half-megabyte values to make the code replace the whole file. ReadAsANewProcess
// comes before checks that are about the file and not about this process's memory.
const WString kKey = WIDE("Software\\Kestrane\\FileTest\\Safety");

constexpr LSTATUS kPathNotFound = 3;        // ERROR_PATH_NOT_FOUND
constexpr LSTATUS kWriteProtect = 19;       // ERROR_WRITE_PROTECT
constexpr LSTATUS kDiskFull = 112;          // ERROR_DISK_FULL
constexpr LSTATUS kFileTooLarge = 223;      // ERROR_FILE_TOO_LARGE
constexpr LSTATUS kNotRegistryFile = 1017;  // ERROR_NOT_REGISTRY_FILE
constexpr LSTATUS kCannotResolve = 1921;    // ERROR_CANT_RESOLVE_FILENAME

std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Writes the file directly, without the registry code, so a case starts from a file that code did
// not make. The section has to name the same key as kKey, or Existing would not be found.
std::string ExistingFile(const std::string& path) {
    WriteFileBytes(path, std::string(kRegeditHeader) +
                             "\r\n[HKEY_CURRENT_USER\\Software\\Kestrane\\FileTest\\Safety]\r\n"
                             "\"Existing\"=dword:00000001\r\n");
    return "";
}

// Checks in the child that a write failed with `expected` and left nothing:
// neither in this process, nor in the file as another process reads it.
std::string WriteFailsAndLeavesNothing(LSTATUS expected, size_t valueBytes, bool hadExisting) {
    // The set-up step chooses the path, so it is taken from the variable, which has to be set: a
    // std::string cannot be built from the null that getenv gives otherwise.
    const std::string file = getenv("KESTRANE_REGISTRY_FILE");
    // For a directory or a missing file this says nothing; it is compared only when hadExisting is
    // set.
    const std::string before = ReadFileBytes(file);
    LSTATUS status = SetRaw(kKey, {WIDE("Big"), REG_BINARY, std::vector<uint8_t>(valueBytes, 0x5A)});
    if (status != expected)
        return "the write gave " + std::to_string(status) + ", expected " + std::to_string(expected);
    // A path that cannot be read fails the read too; either way nothing comes back.
    RawValue value;
    // Asked twice: first as this process sees it, to catch a value kept in memory, then from the
    // file, to catch one that was written in spite of the error.
    if (QueryRaw(kKey, WIDE("Big"), value) == ERROR_SUCCESS) return "this process kept the value it failed to write";
    ReadAsANewProcess();
    if (QueryRaw(kKey, WIDE("Big"), value) == ERROR_SUCCESS) return "read afresh, the value is there";
    if (hadExisting) {
        if (QueryRaw(kKey, WIDE("Existing"), value) != ERROR_SUCCESS) return "the value already there was lost";
        if (ReadFileBytes(file) != before) return "the file changed";
    }
    return "";
}

struct WriteFailure {
    const char* name;
    // In the child: sets up the folder, points the variable at the file to
    // use; empty, "skip: ..." or what went wrong.
    std::function<std::string(const std::string& directory)> prepare;
    LSTATUS expected;
    // 16 bytes where the place refuses any write; 200000 where the value itself has to exceed a 64
    // KiB limit.
    size_t valueBytes;
    bool hadExisting;  // the file held a value before the write
};
void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

// Returns an empty string so that a set-up lambda can end with it; the lambda's returns must all
// be std::string for its type to be deduced.
std::string Use(const std::string& path) {
    UsePath(path);
    return "";
}

const WriteFailure kWriteFailures[] = {
    {"MissingFolder", [](const std::string& d) { return Use(d + "/missing/hkcu.reg"); }, kPathNotFound, 16, false},
    {"PathIsADirectory",
     [](const std::string& d) {
         mkdir((d + "/hkcu.reg").c_str(), 0755);
         return Use(d + "/hkcu.reg");
     },
     ERROR_ACCESS_DENIED, 16, false},
    {"FolderNotWritableForTheUser",
     [](const std::string& d) {
         // Lets nobody pass through the test folder to reach the locked one.
         chmod(d.c_str(), 0755);
         mkdir((d + "/locked").c_str(), 0755);
         if (std::string why = MakeFolderReadOnly(d + "/locked"); !why.empty()) return why;
         return Use(d + "/locked/hkcu.reg");
     },
     ERROR_ACCESS_DENIED, 16, false},
    {"FileNotWritableForTheUser",
     [](const std::string& d) {
         // Anyone may create a lock here, so the refusal has to come from the file's own 0444
         // mode.
         chmod(d.c_str(), 0777);
         ExistingFile(d + "/hkcu.reg");
         chmod((d + "/hkcu.reg").c_str(), 0444);
         // Root is not bound by permission bits, so 0444 means something only after the drop.
         if (std::string why = BecomeUnprivileged(); !why.empty()) return why;
         return Use(d + "/hkcu.reg");
     },
     ERROR_ACCESS_DENIED, 16, true},
    {"ReadOnlyFileSystem",
     [](const std::string& d) {
         // A read-only bind mount stops root too.
         if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
         const std::string folder = d + "/ro";
         mkdir(folder.c_str(), 0755);
         ExistingFile(folder + "/hkcu.reg");
         // A bind mount ignores MS_RDONLY when it is made; the second call, a remount, turns it
         // read-only.
         if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
             return "skip: " + Errno("read-only bind mount");
         return Use(folder + "/hkcu.reg");
     },
     kWriteProtect, 16, true},
    {"NewFileOnAReadOnlyFileSystem",
     [](const std::string& d) {
         if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
         // Stays empty, so neither the lock nor the file exists and both would have to be created
         // on a read-only file system.
         const std::string folder = d + "/ro";
         mkdir(folder.c_str(), 0755);
         if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
             return "skip: " + Errno("read-only bind mount");
         return Use(folder + "/hkcu.reg");
     },
     kWriteProtect, 16, false},
    {"DiskFull",
     [](const std::string& d) {
         // A file system of 64 KiB of its own.
         if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
         const std::string folder = d + "/small";
         mkdir(folder.c_str(), 0755);
         if (mount("kestrane-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: " + Errno("tmpfs");
         // Comes after the mount, which would otherwise hide it. With 64 KiB in all, the
         // 200000-byte value cannot fit beside it.
         ExistingFile(folder + "/hkcu.reg");
         return Use(folder + "/hkcu.reg");
     },
     kDiskFull, 200000, true},
    {"FileSizeLimit",
     [](const std::string& d) {
         ExistingFile(d + "/hkcu.reg");
         // The default action of SIGXFSZ ends the process. Ignored, it lets the oversized write
         // return EFBIG, which has to come out as kFileTooLarge.
         signal(SIGXFSZ, SIG_IGN);
         // Soft and hard limit are both 65536 bytes, for this child alone; a value of 200000 bytes
         // goes past them.
         const rlimit limit{65536, 65536};
         if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return Errno("setrlimit");
         return Use(d + "/hkcu.reg");
     },
     kFileTooLarge, 200000, true},
};

class WriteFailureTest : public RegistryFileTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, FailsWithTheFittingErrorAndLeavesNothing) {
    const WriteFailure& c = GetParam();
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string why = c.prepare(directory_); !why.empty()) return why;
        return WriteFailsAndLeavesNothing(c.expected, c.valueBytes, c.hadExisting);
    }));
    EXPECT_FALSE(PathExists(directory_ + "/missing")) << "the missing folder was created";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailureTest, ::testing::ValuesIn(kWriteFailures), CaseName());

TEST_F(RegistryFileTest, AfterAFullDiskTheFileHoldsWhatWasWrittenBeforeAndTakesSmallWritesAgain) {
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
        const std::string folder = directory_ + "/small";
        mkdir(folder.c_str(), 0755);
        if (mount("kestrane-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "skip: " + Errno("tmpfs");
        Use(folder + "/hkcu.reg");
        for (int i = 0; i < 5; ++i)
            if (SetRaw(kKey, {WidenAscii("Small" + std::to_string(i)), REG_DWORD, {uint8_t(i), 0, 0, 0}}) !=
                ERROR_SUCCESS)
                return "a small write failed before the disk was full";
        int failures = 0;
        // Each round replaces Big with 30000 other bytes. Early rounds may still fit; four make
        // 120000 bytes of data against 65536 of room, so at least one is expected to fail with
        // kDiskFull.
        for (int i = 0; i < 4; ++i)
            if (SetRaw(kKey, {WIDE("Big"), REG_BINARY, std::vector<uint8_t>(30000, uint8_t(i))}) == kDiskFull)
                ++failures;
        if (failures == 0) return "the disk never filled up";
        // What failed left no partial bytes that take the room of later writes.
        if (LSTATUS s = SetRaw(kKey, {WIDE("After"), REG_DWORD, {9, 0, 0, 0}}); s != ERROR_SUCCESS)
            return "a small write after the failures gave " + std::to_string(s);
        ReadAsANewProcess();
        RawValue value;
        for (int i = 0; i < 5; ++i)
            if (QueryRaw(kKey, WidenAscii("Small" + std::to_string(i)).c_str(), value) != ERROR_SUCCESS)
                return "Small" + std::to_string(i) + " is gone";
        if (QueryRaw(kKey, WIDE("After"), value) != ERROR_SUCCESS) return "the write after the failures is gone";
        return "";
    }));
}

TEST_F(RegistryFileTest, AFolderThatTakesNoNewFileStillLetsTheFileGrow) {
    ExistingFile(file_);
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Lock"), REG_DWORD, {1, 0, 0, 0}}));  // the lock file exists now
    // After root drops to nobody, the child must still be able to write both the file and its
    // lock; only creating files in the folder is refused.
    ASSERT_EQ(0, chmod(file_.c_str(), 0666));
    ASSERT_EQ(0, chmod((file_ + ".lock").c_str(), 0666));
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string why = MakeFolderReadOnly(directory_); !why.empty()) return why;
        ReadAsANewProcess();
        // Every write now asks for the file to be written anew, which the folder refuses.
        posix_registry::SetRewriteThreshold(0);
        // Each write must fall back to changing the existing file when the replacement cannot be
        // created.
        for (int i = 0; i < 3; ++i)
            if (LSTATUS status = SetRaw(kKey, {WidenAscii("V" + std::to_string(i)), REG_DWORD, {uint8_t(i), 0, 0, 0}});
                status != ERROR_SUCCESS)
                return "a write gave " + std::to_string(status);
        posix_registry::SetRewriteThreshold(std::nullopt);
        ReadAsANewProcess();
        RawValue value;
        // One value from the original file, one from before the folder was closed, and the first
        // and last of the child's writes.
        for (const WChar* name : {WIDE("Existing"), WIDE("Lock"), WIDE("V0"), WIDE("V2")})
            if (QueryRaw(kKey, name, value) != ERROR_SUCCESS) return "a value is missing";
        return "";
    }));
}

// Paths that name no regular file: refused at once, and left as they are.
struct NotAFile {
    const char* name;
    std::function<std::string(const std::string& path)> make;  // empty, "skip: ..." or what went wrong
    LSTATUS expected;
};
void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

// Opening a FIFO to read normally blocks until a writer comes, so that row catches code that opens
// the path in blocking mode before looking at it. The last row is a link to itself, which cannot
// be resolved.
const NotAFile kNotFiles[] = {
    {"Directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0 ? "" : Errno("mkdir"); },
     ERROR_ACCESS_DENIED},
    {"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0 ? "" : Errno("mkfifo"); },
     kNotRegistryFile},
    {"UnixSocket",
     [](const std::string& p) {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is short and fixed in size. Copying one byte less than it holds leaves the
         // zero from the initializer as terminator.
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         // Left open: the socket is still there and listening while the test runs.
         if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
             return Errno("bind");
         return std::string();
     },
     kNotRegistryFile},
    {"CharacterDevice",
     [](const std::string& p) {
         if (mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "skip: " + Errno("mknod");
         return std::string();
     },
     kNotRegistryFile},
    {"SymbolicLinkToADevice",
     [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0 ? "" : Errno("symlink"); },
     kNotRegistryFile},
    {"SymbolicLinkLoop",
     [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0 ? "" : Errno("symlink"); }, kCannotResolve},
};

// StatOf uses lstat, so a link counts as a link and not as its target; a missing path gives 0.
mode_t TypeOf(const std::string& path) { return StatOf(path).st_mode & S_IFMT; }

class NotAFileTest : public RegistryFileTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(NotAFileTest, IsRefusedAtOnceAndLeftAsItIs) {
    const NotAFile& c = GetParam();
    EXPECT_CHILD_OK(RunInChild(
        [&]() -> std::string {
            if (std::string why = c.make(file_); !why.empty()) return why;
            const mode_t type = TypeOf(file_);
            // Root could replace or change the device behind the link, so /dev/null is watched as
            // well as the path.
            const mode_t nullType = TypeOf("/dev/null");
            // The second round shows that the first refusal left nothing that changes the answer.
            for (int attempt = 0; attempt < 2; ++attempt) {
                const double start = NowSeconds();
                RawValue value;
                LSTATUS status = QueryRaw(kKey, WIDE("V"), value);
                if (status != c.expected) return "a read gave " + std::to_string(status);
                status = SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}});
                if (status != c.expected) return "a write gave " + std::to_string(status);
                if (NowSeconds() - start > 1) return "the refusal took " + std::to_string(NowSeconds() - start) + " s";
            }
            if (TypeOf(file_) != type) return "the path changed its type";
            if (TypeOf("/dev/null") != nullType) return "/dev/null changed its type";
            return "";
        },
        10));
}

INSTANTIATE_TEST_SUITE_P(Paths, NotAFileTest, ::testing::ValuesIn(kNotFiles), CaseName());

// A registry file reached through a symbolic link: the link stays, its target is written.
struct LinkedFile {
    const char* name;
    const char* linkText;  // what the link at hkcu.reg holds, relative to the test folder when not absolute
    const char* target;    // the file written, below the test folder
    bool targetExists;
};
void PrintTo(const LinkedFile& c, std::ostream* os) { *os << c.name; }

// AbsoluteLink leaves linkText empty because the test folder's name is known only at run time; the
// test puts the full target path there. LinkToALink goes from hkcu.reg over second-link to
// real/target.reg. DanglingLink's target is first created by the write.
const LinkedFile kLinkedFiles[] = {
    {"AbsoluteLink", "", "real/target.reg", true},
    {"RelativeLink", "real/target.reg", "real/target.reg", true},
    {"LinkToALink", "second-link", "real/target.reg", true},
    {"DanglingLink", "real/new.reg", "real/new.reg", false},
};

class LinkedFileTest : public RegistryFileTest, public ::testing::WithParamInterface<LinkedFile> {};

TEST_P(LinkedFileTest, IsWrittenThroughToItsTarget) {
    const LinkedFile& c = GetParam();
    ASSERT_EQ(0, mkdir((directory_ + "/real").c_str(), 0755));
    const std::string target = directory_ + "/" + c.target;
    if (c.targetExists) ExistingFile(target);
    std::string linkText = *c.linkText ? c.linkText : target;
    if (std::string(c.name) == "LinkToALink") {
        ASSERT_EQ(0, symlink("real/target.reg", (directory_ + "/second-link").c_str()));
    }
    // A relative text is resolved from the folder that holds the link, so real/new.reg means a
    // file below the test folder whatever the working directory is.
    ASSERT_EQ(0, symlink(linkText.c_str(), file_.c_str()));

    // For DanglingLink this creates the target, which has to exist before the watch can open it.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Small"), REG_DWORD, {7, 0, 0, 0}}));
    // Enough data that the target is written anew at least once.
    const ReplacementWatch watch(target);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}));
    // If no replacement happened, the link checks below would not cover the kind of write that
    // could swap the link for a file.
    EXPECT_TRUE(watch.Replaced()) << "the target was never written anew";

    EXPECT_TRUE(S_ISLNK(StatOf(file_).st_mode)) << "the link was replaced";
    std::error_code error;
    // A link made anew with other text would pass the check above, so the text is compared too. On
    // an error read_symlink returns an empty path, which fails here.
    EXPECT_EQ(linkText, std::filesystem::read_symlink(file_, error).string());
    EXPECT_TRUE(S_ISREG(StatOf(target).st_mode));
    ReadAsANewProcess();
    RawValue value;
    EXPECT_EQ(ERROR_SUCCESS, QueryRaw(kKey, WIDE("Small"), value));
    EXPECT_EQ(c.targetExists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, QueryRaw(kKey, WIDE("Existing"), value));
    // The file read through the link is the target.
    UsePath(target);
    EXPECT_EQ(ERROR_SUCCESS, QueryRaw(kKey, WIDE("Small"), value));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFileTest, ::testing::ValuesIn(kLinkedFiles), CaseName());

TEST_F(RegistryFileTest, PlantedTemporaryFilesAreNotFollowed) {
    const std::string victim = directory_ + "/victim";
    WriteFileBytes(victim, "precious");
    // One planted link leads to a file that exists and one to a name that does not, so that both
    // overwriting through a link and creating through it would show.
    ASSERT_EQ(0, symlink(victim.c_str(), (file_ + ".tmp").c_str()));
    ASSERT_EQ(0, symlink((directory_ + "/created-through-the-link").c_str(), (file_ + ".new").c_str()));

    // The first write creates the file; the large ones write it anew.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Small"), REG_DWORD, {7, 0, 0, 0}}));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}));

    EXPECT_EQ("precious", ReadFileBytes(victim));
    EXPECT_FALSE(PathExists(directory_ + "/created-through-the-link"));
    EXPECT_TRUE(S_ISLNK(StatOf(file_ + ".tmp").st_mode));
    EXPECT_TRUE(S_ISREG(StatOf(file_).st_mode));
    // Nothing but the file, its lock and the planted links is left in the folder.
    std::vector<std::string> names;
    // Directory iteration has no fixed order, hence the sort before comparing.
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"hkcu.reg", "hkcu.reg.lock", "hkcu.reg.new", "hkcu.reg.tmp", "victim"}), names);
}

// The file's permissions, and its owner where this process may keep it,
// survive appends and whole rewrites alike.
class KeptModeTest : public RegistryFileTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(KeptModeTest, SurvivesEveryKindOfWrite) {
    const mode_t mode = GetParam();
    ExistingFile(file_);
    ASSERT_EQ(0, chmod(file_.c_str(), mode));
    const bool root = geteuid() == 0;
    // The file gets another owner than the process itself, so that a replacement that does not
    // restore the owner shows. Only root can give a file away.
    if (root) {
        ASSERT_EQ(0, chown(file_.c_str(), 65534, 65534));
    }

    ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Small"), REG_DWORD, {7, 0, 0, 0}}));
    EXPECT_EQ(mode, StatOf(file_).st_mode & 07777);
    const ReplacementWatch watch(file_);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ERROR_SUCCESS, SetRaw(kKey, {WIDE("Large"), REG_BINARY, std::vector<uint8_t>(500000, uint8_t(i))}));
    ASSERT_TRUE(watch.Replaced()) << "the file was never written anew";
    EXPECT_EQ(mode, StatOf(file_).st_mode & 07777);
    if (root) {
        EXPECT_EQ(uid_t{65534}, StatOf(file_).st_uid);
        EXPECT_EQ(gid_t{65534}, StatOf(file_).st_gid);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, KeptModeTest, ::testing::Values(0644, 0640, 0600, 0664),
                         [](const ::testing::TestParamInfo<mode_t>& mode) {
                             // Spells the mode in octal, one digit at a time: 0640 is 416, 416 /
                             // 64 is 6, 416 / 8 % 8 is 4 and 416 % 8 is 0, giving Mode0640.
                             return "Mode0" + std::to_string(mode.param / 64) + std::to_string(mode.param / 8 % 8) +
                                    std::to_string(mode.param % 8);
                         });

TEST_F(RegistryFileTest, ANewFileGetsTheModeTheUmaskGives) {
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
            // The umask belongs to the whole process, so it is changed in a child only.
            umask(mask);
            // Each mask gets its own path, or the second round would find a file already there.
            // The number is decimal: 022 gives umask-18.reg.
            const std::string path = directory_ + "/umask-" + std::to_string(mask) + ".reg";
            Use(path);
            if (SetRaw(kKey, {WIDE("V"), REG_DWORD, {1, 0, 0, 0}}) != ERROR_SUCCESS) return "the write failed";
            const mode_t got = StatOf(path).st_mode & 07777;
            // 0666 & ~mask gives 0644 for 022, 0600 for 077 and 0664 for 002.
            if (got != (0666 & ~mask)) return "mode " + std::to_string(got) + " with umask " + std::to_string(mask);
            return "";
        }));
    }
}

}  // namespace

}  // namespace kestrane
