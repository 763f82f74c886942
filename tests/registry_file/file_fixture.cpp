/*
 * Gives the registry file tests their temporary file, raw access to files and values, and child
 * processes in which risky steps can be taken. The fixture points an environment variable at a
 * path in a fresh folder, and the registry calls then work on that file. The variable and the
 * registry's memory are shared by the whole process, so they are changed together through UsePath.
 * A child's body returns a string that travels through a pipe into a ChildOutcome, and Failure
 * turns that into one message, empty for success. Helpers that give up rights or change mounts
 * cannot be undone, so they belong in such a child.
 */
#include "tests/registry_file/file_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#include "platform/unique_hkey.h"

namespace kestrane {

// A file that is missing or cannot be opened reads as an empty string; PathExists tells the cases
// apart.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncates an existing file in place, so its inode stays the same. The stream is a temporary,
// closed by the end of the statement, so the bytes are handed over before the function returns.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Does not follow links, so a link whose target is gone still counts as existing.
bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

struct stat StatOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) info = {};
    return info;
}

ReplacementWatch::ReplacementWatch(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

ReplacementWatch::~ReplacementWatch() {
    if (fd_ >= 0) close(fd_);
}

// A new file renamed over the path takes the old one's last name, and its link count falls to 0;
// writing in place leaves it at 1. A path that could not be opened at the start gives false.
bool ReplacementWatch::Replaced() const {
    struct stat info {};
    return fd_ >= 0 && fstat(fd_, &info) == 0 && info.st_nlink == 0;
}

LSTATUS SetRaw(const WString& keyPath, const regedit::Value& value) {
    UniqueHKey key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                     key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.bytes.data(),
                          static_cast<DWORD>(value.bytes.size()));
}

LSTATUS QueryRaw(const WString& keyPath, const WChar* name, RawValue& value) {
    UniqueHKey key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.put());
    if (status != ERROR_SUCCESS) return status;
    DWORD size = 0;
    // The first query has no buffer and yields only the size; the second fetches the data. The
    // final resize keeps to the length the second call reported.
    status = RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    value.bytes.resize(size);
    status = RegQueryValueExW(key.get(), name, nullptr, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
    return status;
}

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ChildOutcome RunInChild(const std::function<std::string()>& body, double timeoutSeconds) {
    ChildOutcome outcome;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.message = "no pipe";
        return outcome;
    }
    const double start = NowSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        std::string message;
        try {
            message = body();
        } catch (const std::exception& e) {
            message = std::string("threw: ") + e.what();
        } catch (...) {
            message = "threw";
        }
        // A write may take only part of the message, so the rest is sent in further rounds.
        for (size_t sent = 0; sent < message.size();) {
            ssize_t n = write(report[1], message.data() + sent, message.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        // Leaves at once, without exit handlers or the flushing of output buffers copied from the
        // parent. Returning instead would let the child run on through the remaining tests.
        _exit(0);
    }
    // The parent must close its copy of the writing end, or the read loop below would never meet
    // the end of the data.
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        outcome.message = "no child";
        return outcome;
    }
    int status = 0;
    for (;;) {
        // Polls instead of blocking, so that a child that hangs can be killed at the deadline. The
        // pipe is read only after the child has ended, so a message has to fit in the pipe's
        // buffer.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (NowSeconds() - start > timeoutSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.end = ChildOutcome::End::TimedOut;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.seconds = NowSeconds() - start;
    char buffer[4096];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) outcome.message.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    // After a timeout the status would merely show the SIGKILL sent above, so it is not decoded.
    if (outcome.end != ChildOutcome::End::TimedOut) {
        if (WIFEXITED(status)) {
            outcome.end = ChildOutcome::End::Exited;
            outcome.code = WEXITSTATUS(status);
        } else {
            outcome.end = ChildOutcome::End::Signalled;
            outcome.signal = WTERMSIG(status);
        }
    }
    return outcome;
}

std::string Failure(const ChildOutcome& outcome) {
    switch (outcome.end) {
    case ChildOutcome::End::TimedOut:
        return "the child hung: killed after " + std::to_string(outcome.seconds) + " s" +
               (outcome.message.empty() ? "" : " (" + outcome.message + ")");
    case ChildOutcome::End::Signalled:
        return std::string("the child died of signal ") + strsignal(outcome.signal) +
               (outcome.message.empty() ? "" : " (" + outcome.message + ")");
    case ChildOutcome::End::Exited:
        // RunInChild ends its child with code 0, so another code means that something in the body
        // ended the process, and no message can be expected.
        if (outcome.code != 0) return "the child exited with " + std::to_string(outcome.code);
        return outcome.message;
    }
    return "?";
}

std::string BecomeUnprivileged() {
    if (geteuid() != 0) return "";
    constexpr uid_t kNobody = 65534;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        return std::string("skip: cannot drop to user nobody: ") + strerror(errno);
    return "";
}

std::string BecomeAnotherUser() {
    if (geteuid() != 0) return "skip: only root can act as another user here";
    return BecomeUnprivileged();
}

std::string MakeFolderReadOnly(const std::string& folder) {
    // Root passes every permission check: it drops to nobody, for whom a
    // root folder of mode 0755 is read-only. Any other user owns the folder.
    const bool root = geteuid() == 0;
    // The mode has to be set before root's rights are dropped, since nobody could not change a
    // folder it does not own.
    if (chmod(folder.c_str(), root ? 0755 : 0555) != 0) return std::string("chmod: ") + strerror(errno);
    return root ? BecomeUnprivileged() : std::string();
}

namespace {
bool WriteSmallFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in a single write, as the kernel demands for id maps; a partial write
    // counts as failure.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}
}  // namespace

std::string EnterPrivateMounts() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace: ") + strerror(errno);
    } else {
        // The ids are read before unshare, because inside a new user namespace they appear as the
        // overflow id until a map is written.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("skip: no user and mount namespace: ") + strerror(errno);
        // The kernel accepts a gid map from an unprivileged process only after setgroups is
        // denied. With user 1000 the uid map reads "0 1000 1": user 0 inside is user 1000 outside,
        // for one id.
        if (!WriteSmallFile("/proc/self/setgroups", "deny") ||
            !WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "skip: cannot map the user into its namespace";
    }
    // Mounts made from here on stay in this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: cannot make mounts private: ") + strerror(errno);
    return "";
}

// The memory is emptied while no file is in use, so that nothing of it can
// reach a file.
void UsePath(const std::string& path) {
    unsetenv(posix_registry::kRegistryFileVariable);
    posix_registry::Reset();
    setenv(posix_registry::kRegistryFileVariable, path.c_str(), 1);
}

void ReadAsANewProcess() {
    const char* named = getenv(posix_registry::kRegistryFileVariable);
    // The name is copied into a string before UsePath removes the variable that getenv's pointer
    // refers to.
    UsePath(named == nullptr ? std::string() : std::string(named));
}

void RegistryFileTest::SetUp() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kestrane-registry-file-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory_ = pattern;
    file_ = directory_ + "/hkcu.reg";
    UsePath(file_);
}

void RegistryFileTest::TearDown() {
    // The variable goes first, so that the reset works on memory alone and not on the file.
    unsetenv(posix_registry::kRegistryFileVariable);
    posix_registry::ClearFaults();
    posix_registry::Reset();
    std::error_code ignored;
    // A test may have made the folder read-only, and then its entries could not be removed.
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace kestrane
