// The lock beside the registry file: when it cannot be taken at all the
// file is still read, never reported empty; when another process holds it,
// every call waits a bounded time and then fails, the add-in drops its
// step, and nothing hangs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/testing/registry.h"
#include "tests/registry_file/file_fixture.h"

namespace kestrane {

namespace {

// The tests start from a traced file written by the test program. In the table and held-lock tests
// a forked child then spoils or holds the lock and returns a string saying what reads, writes and
// trace steps did, so a change of user, a mount or a hang ends with that child. The untakable
// cases share ReadsButCannotWrite and differ in set-up and write error. In the held cases HeldLock
// plays the other process while calls are timed.
constexpr LSTATUS kWriteProtect = 19;   // ERROR_WRITE_PROTECT
constexpr LSTATUS kLockViolation = 33;  // ERROR_LOCK_VIOLATION

// Call it straight after the failing call, since the next library call may overwrite errno.
std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

// A file as the add-in leaves it: the switch on and three steps traced.
void PutTracedFile() {
    SetSwitch(DOCX_SPEC, true);
    for (const WChar* stage : {WIDE("shim_ctor"), WIDE("on_connection"), WIDE("managed_load_start")})
        TraceStep(DOCX_SPEC, stage, WIDE("INFO"), WIDE("step"), S_OK, WIDE(""));
}

// Checks, in a child, that what PutTracedFile wrote reads back and that a
// write fails with `writeError`.
std::string ReadsButCannotWrite(LSTATUS writeError) {
    // A forked child inherits the parent's memory, so without this the reads below could be
    // answered without touching the file or its lock.
    ReadAsANewProcess();
    if (!IsRegistryDiagnosticsEnabled(DOCX_SPEC)) return "the switch read as off";
    const auto lines = RecentTrace(DOCX_SPEC);
    if (lines.size() != 3) return "the history read as " + std::to_string(lines.size()) + " lines";
    // The data bytes are a little-endian DWORD, here 1. The value must not exist beforehand,
    // because the check below takes its absence as proof that the write left nothing.
    LSTATUS status = SetRaw(kKestraneRoot + WIDE("\\FileTest"), {WIDE("V"), REG_DWORD, {1, 0, 0, 0}});
    if (status != writeError)
        return "a write gave " + std::to_string(status) + ", expected " + std::to_string(writeError);
    RawValue value;
    if (QueryRaw(kKestraneRoot + WIDE("\\FileTest"), WIDE("V"), value) != ERROR_FILE_NOT_FOUND)
        return "the failed write was kept in memory";
    return "";
}

struct UntakableLock {
    const char* name;
    // In the child, after the traced file was written: makes the lock
    // unusable. Empty, "skip: ..." or what went wrong.
    std::function<std::string(const std::string& directory, const std::string& file)> prepare;
    LSTATUS writeError;
};
void PrintTo(const UntakableLock& c, std::ostream* os) { *os << c.name; }

const UntakableLock kUntakableLocks[] = {
    {"FolderReadOnlyForTheUser",
     [](const std::string& d, const std::string& f) {
         // The traced steps left a lock behind. Once it is gone a new one would have to be
         // created, which the read-only folder refuses.
         unlink((f + ".lock").c_str());
         chmod(f.c_str(), 0644);
         return MakeFolderReadOnly(d);
     },
     ERROR_ACCESS_DENIED},
    {"LockOfAnotherUser",
     [](const std::string& d, const std::string& f) {
         // Folder and file are open to everyone, which leaves the 0600 lock as the one obstacle.
         // The modes have to be set before the user changes, since only the owner or root may
         // chmod.
         chmod(d.c_str(), 0777);
         chmod(f.c_str(), 0666);
         chmod((f + ".lock").c_str(), 0600);
         return BecomeAnotherUser();
     },
     ERROR_ACCESS_DENIED},
    {"LockReadOnlyForTheUser",
     [](const std::string& d, const std::string& f) {
         chmod(d.c_str(), 0755);
         chmod(f.c_str(), 0666);
         // The other user can open this lock for reading but not for writing, and cannot replace
         // it in a 0755 folder.
         chmod((f + ".lock").c_str(), 0644);
         return BecomeAnotherUser();
     },
     ERROR_ACCESS_DENIED},
    {"LockIsASymbolicLink",
     [](const std::string& d, const std::string& f) {
         // The link points at a name that does not exist. Opening it with O_CREAT and following it
         // would create that file, which the test looks for afterwards.
         unlink((f + ".lock").c_str());
         return symlink((d + "/elsewhere").c_str(), (f + ".lock").c_str()) == 0 ? "" : Errno("symlink");
     },
     ERROR_ACCESS_DENIED},
    {"ReadOnlyFileSystem",
     [](const std::string& d, const std::string& f) -> std::string {
         // Has to happen before the mount, as nothing can be deleted from the folder once it is
         // read-only.
         unlink((f + ".lock").c_str());
         if (std::string why = EnterPrivateMounts(); !why.empty()) return why;
         // The call that makes a bind mount ignores MS_RDONLY, so a remount has to follow. Binding
         // the folder onto itself keeps the file's path the same.
         if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             mount(nullptr, d.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
             return "skip: " + Errno("read-only bind mount");
         return "";
     },
     kWriteProtect},
};

class UntakableLockTest : public RegistryFileTest, public ::testing::WithParamInterface<UntakableLock> {};

TEST_P(UntakableLockTest, TheFileIsStillReadAndWritesFail) {
    PutTracedFile();
    // Taken and compared in the test program, which keeps its own user and mounts whatever the
    // child does to itself.
    const std::string before = ReadFileBytes(file_);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string why = GetParam().prepare(directory_, file_); !why.empty()) return why;
        return ReadsButCannotWrite(GetParam().writeError);
    }));
    EXPECT_EQ(before, ReadFileBytes(file_));
    EXPECT_FALSE(PathExists(directory_ + "/elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Locks, UntakableLockTest, ::testing::ValuesIn(kUntakableLocks), CaseName());

TEST_F(RegistryFileTest, ALockMadeByRootBelongsToTheFilesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes files for another user here";
    PutTracedFile();
    ASSERT_EQ(0, unlink((file_ + ".lock").c_str()));
    ASSERT_EQ(0, chown(file_.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(file_.c_str(), 0640));
    // Lets nobody reach the file but not create anything beside it, so the owner's write below has
    // to manage with the file and the lock that are there.
    ASSERT_EQ(0, chmod(directory_.c_str(), 0755));
    ReadAsANewProcess();
    EXPECT_TRUE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));  // made the lock anew
    EXPECT_EQ(uid_t{65534}, StatOf(file_ + ".lock").st_uid);
    EXPECT_EQ(mode_t{0640}, StatOf(file_ + ".lock").st_mode & 07777);
    EXPECT_CHILD_OK(RunInChild([&]() -> std::string {
        if (std::string why = BecomeUnprivileged(); !why.empty()) return why;
        ReadAsANewProcess();
        if (LSTATUS status = SetRaw(kKestraneRoot + WIDE("\\FileTest"), {WIDE("V"), REG_DWORD, {1, 0, 0, 0}});
            status != ERROR_SUCCESS)
            return "the owner's write gave " + std::to_string(status);
        return "";
    }));
}

// Holds the lock as another process would: flock locks belong to an open
// file, so a second open of the lock file in this process conflicts too.
class HeldLock {
public:
    explicit HeldLock(const std::string& file)
        : fd_(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        // Does not block: if the lock is already taken, Held() says so and the test stops instead
        // of hanging.
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool Held() const { return held_; }
    void Release() { flock(fd_, LOCK_UN); }
    void Take() { flock(fd_, LOCK_EX); }

private:
    int fd_;
    bool held_ = false;
};

// Time and result of one call.
struct Timed {
    LSTATUS status;
    double seconds;
};

Timed TimedRead() {
    const double start = NowSeconds();
    RawValue value;
    LSTATUS status = QueryRaw(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), value);
    return {status, NowSeconds() - start};
}

TEST_F(RegistryFileTest, AHeldLockIsWaitedForAboutTwoSecondsThenEveryCallFailsAtOnceUntilItIsFree) {
    PutTracedFile();
    EXPECT_CHILD_OK(RunInChild(
        [&]() -> std::string {
            HeldLock lock(file_);
            if (!lock.Held()) return "could not take the lock";
            Timed first = TimedRead();
            if (first.status != kLockViolation) return "the first read gave " + std::to_string(first.status);
            if (first.seconds < 1.5 || first.seconds > 3.5)
                return "the first read waited " + std::to_string(first.seconds) + " s";
            Timed write{SetRaw(kKestraneRoot + WIDE("\\FileTest"), {WIDE("V"), REG_DWORD, {1, 0, 0, 0}}), 0};
            if (write.status != kLockViolation) return "a write gave " + std::to_string(write.status);
            // After one wait has run out, later calls must fail within half a second while the
            // lock is still held, not wait again.
            Timed again = TimedRead();
            if (again.status != kLockViolation || again.seconds > 0.5)
                return "a later read gave " + std::to_string(again.status) + " after " + std::to_string(again.seconds) +
                       " s";

            lock.Release();
            // No reset comes in between: the first call after the release must notice by itself
            // that the lock is free.
            Timed free = TimedRead();
            if (free.status != ERROR_SUCCESS)
                return "the read once the lock was free gave " + std::to_string(free.status);
            RawValue value;
            if (QueryRaw(kKestraneRoot + WIDE("\\FileTest"), WIDE("V"), value) != ERROR_FILE_NOT_FOUND)
                return "the refused write was kept";

            // A short hold by a working process is waited out again.
            lock.Take();
            // Another thread can release the lock because a flock belongs to the open file, not to
            // the thread. The 300 ms hold is well inside the two-second wait, so the read must
            // succeed, and taking at least 0.2 s shows that it waited.
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                lock.Release();
            });
            Timed waited = TimedRead();
            // Joined before any return below, since destroying a thread that is still joinable
            // ends the process.
            release.join();
            if (waited.status != ERROR_SUCCESS || waited.seconds < 0.2)
                return "a read behind a short hold gave " + std::to_string(waited.status) + " after " +
                       std::to_string(waited.seconds) + " s";
            return "";
        },
        20));
}

TEST_F(RegistryFileTest, TheAddinDropsAStepWhileTheLockIsHeldAndTracesTheNextOne) {
    PutTracedFile();
    EXPECT_CHILD_OK(RunInChild(
        [&]() -> std::string {
            HeldLock lock(file_);
            if (!lock.Held()) return "could not take the lock";
            double start = NowSeconds();
            TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("dropped"), S_OK, WIDE(""));
            if (NowSeconds() - start > 3.5) return "the first step took " + std::to_string(NowSeconds() - start) + " s";
            start = NowSeconds();
            // Ten separate waits of about two seconds would add up to some 20 s, so finishing
            // within one second shows that these steps do not wait each time.
            for (int i = 0; i < 10; ++i)
                TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("dropped"), S_OK, WIDE(""));
            if (NowSeconds() - start > 1) return "ten more steps took " + std::to_string(NowSeconds() - start) + " s";
            lock.Release();
            TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), WIDE("traced"), S_OK, WIDE(""));
            ReadAsANewProcess();
            const auto lines = RecentTrace(DOCX_SPEC);
            // Three steps from PutTracedFile plus the one after the release; the eleven in between
            // must be missing.
            if (lines.size() != 4) return "the history holds " + std::to_string(lines.size()) + " lines";
            for (const auto& line : lines)
                if (line.find(WIDE("dropped")) != WString::npos) return "a dropped step was written";
            if (lines.back().find(WIDE("traced")) == WString::npos) return "the step after the hold is missing";
            return "";
        },
        20));
}

}  // namespace

}  // namespace kestrane
