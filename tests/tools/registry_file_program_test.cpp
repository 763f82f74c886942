// kestrane-diag, run as its own process, on a registry file it cannot use
// as it is: it says so and fails, never reports success or an empty
// registry, never hangs and never crashes; where the file can only be read,
// it reads it (Linux).

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/trace_step.h"
#include "hosts/host_table.h"
#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

namespace {

struct ProgramRun {
    int code = -1;  // exit code; -1 when the program died or was killed
    int signal = 0;
    // Set when the time limit ran out. `code` and `signal` then keep their defaults, so the
    // SIGKILL sent by the test is not mistaken for a crash of the program.
    bool hung = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

// The steady clock does not jump when the system time is set, so the limit and the measured
// duration stay correct.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs the program with `args` in a child that first runs `prepare` (which
// may change the child's user or mounts); killed after 20 seconds.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::function<std::string()>& prepare) {
    ProgramRun run;
    int out[2], err[2];
    // The returned run still has code -1, which no case expects, so the test fails rather than
    // passing without having run anything.
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    const double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (std::string why = prepare(); !why.empty()) {
            // The text after `prepare: ` decides what happens next. A reason starting with `skip:
            // ` makes the test skip; another reason leaves exit code 120, which no case expects,
            // and the test fails.
            std::fprintf(stderr, "prepare: %s", why.c_str());
            // _exit leaves out the exit handlers and buffered output that the child copied from
            // the test process at the fork.
            _exit(120);
        }
        std::vector<char*> argv{const_cast<char*>(KESTRANE_DIAG_PROGRAM)};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(KESTRANE_DIAG_PROGRAM, argv.data());
        // Reached only when execv fails, as it does not return on success. The code differs from
        // 120 so the two failures can be told apart.
        _exit(121);
    }
    // The parent must give up its copies of the write ends. While it held them, the final blocking
    // read would never see the end of the output.
    close(out[1]);
    close(err[1]);
    // The loop below has to check the child and the clock between reads, so an empty pipe must not
    // stop it. Reading while the child runs also keeps a long output from filling the pipe and
    // blocking the program.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    int status = 0;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
        while ((n = read(err[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
    };
    for (;;) {
        drain();
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        // The limit of 20 seconds lies above the 8 or 10 that the cases allow, so a slow program
        // that does end is still reported with its real exit code and time.
        if (Now() - start > 20) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Back to blocking reads for the last round, which collects what was written after the
    // previous drain and runs until the pipes are closed.
    fcntl(out[0], F_SETFL, 0);
    fcntl(err[0], F_SETFL, 0);
    drain();
    close(out[0]);
    close(err[0]);
    run.seconds = Now() - start;
    if (!run.hung && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    if (!run.hung && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Must run in the child: unshare moves the calling process into a mount namespace of its own.
// Returns an empty string on success, otherwise a reason that makes the test skip.
std::string PrivateMounts() {
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return "skip: " + Errno("unshare");
    } else {
        return "skip: a full disk needs a mount namespace of root's here";
    }
    // Where `/` is a shared mount, new mounts would still spread to the original namespace.
    // Marking the whole tree private keeps the small test disk inside the child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: " + Errno("private mounts");
    return "";
}

// Root passes over file permissions, so the read-only cases need an ordinary user. Groups are
// dropped first and the user last, because after setuid the process may no longer change its
// groups.
std::string Unprivileged() {
    if (geteuid() != 0) return "";
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return "skip: " + Errno("setuid");
    return "";
}

struct Paths {
    std::string directory;
    std::string file;
};

// `arrange` may be null and is then passed over; `prepare` is called unchecked, so a case with
// nothing to prepare uses NoPreparation.
struct ProgramCase {
    const char* name;
    // Before the run, in this process: makes the registry file what the case needs.
    std::function<void(const Paths&)> arrange;
    // In the program's process before it starts.
    std::function<std::string(const Paths&)> prepare;
    std::vector<std::string> args;
    int code;                  // the exit code expected
    const char* saysOnStderr;  // part of what it must say; "" for nothing in particular
    const char* saysOnStdout;
    double atMostSeconds;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// The switch is turned on before the steps are traced. The three stages are the `3 line(s)` that
// the trace case expects, and the switch is the `diagnostics: on` of the status case.
void TracedFile(const Paths&) {
    SetSwitch(DOCX_SPEC, true);
    for (const WChar* stage : {WIDE("shim_ctor"), WIDE("on_connection"), WIDE("managed_load_start")})
        TraceStep(DOCX_SPEC, stage, WIDE("INFO"), WIDE("step"), S_OK, WIDE(""));
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string NoPreparation(const Paths&) { return ""; }

std::string HoldTheLock(const Paths& p) {
    // Inherited by the program: another open of the lock file, as another
    // process would hold it.
    int fd = open((p.file + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    // The descriptor is left open on purpose. It has no close-on-exec flag, so it survives execv
    // and the lock lasts as long as the program. The program's own open of the file is a separate
    // one, so flock treats it as a rival.
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return Errno("lock");
    return "";
}

std::string DeepFile() {
    std::string path = "d";
    // Starting from one level, 19,999 more are added, which gives a key path of 20,000 levels.
    for (int i = 1; i < 20000; ++i) path += "\\d";
    return "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + path + "]\r\n\"x\"=\"y\"\r\n";
}

const ProgramCase kCases[] = {
    {"EnableWithADirectoryAtThePath",
     [](const Paths& p) { std::filesystem::create_directory(p.file); },
     NoPreparation,
     {"enable", "DOCX"},
     1,
     "could not write",
     "",
     10},
    {"EnableInAMissingFolder",
     nullptr,
     [](const Paths& p) {
         // Set in the child, so the variable of the test process still names the ordinary file.
         setenv(posix_registry::kRegistryFileVariable, (p.directory + "/missing/hkcu.reg").c_str(), 1);
         return std::string();
     },
     {"enable", "all"},
     1,
     "could not write",
     "",
     10},
    {"RegisterOnAFullDisk",
     nullptr,
     [](const Paths& p) {
         if (std::string why = PrivateMounts(); !why.empty()) return why;
         const std::string folder = p.directory + "/small";
         mkdir(folder.c_str(), 0755);
         // A tmpfs limited to 4 KiB plays the full disk. It is mounted after PrivateMounts has
         // succeeded, so it vanishes with the child's namespace.
         if (mount("kestrane-test", folder.c_str(), "tmpfs", 0, "size=4k") != 0) return "skip: " + Errno("tmpfs");
         setenv(posix_registry::kRegistryFileVariable, (folder + "/hkcu.reg").c_str(), 1);
         return std::string();
     },
     {"register", "all", "--dll", KESTRANE_DIAG_PROGRAM},
     1,
     "could not write",
     "",
     10},
    {"StatusOnAFileThatIsNotARegistryFile",
     [](const Paths& p) { Write(p.file, "Dear diary,\nnot a registry.\n"); },
     NoPreparation,
     {"status", "DOCX"},
     1,
     "not a registry file",
     "",
     10},
    {"TraceOnAFileThatIsNotARegistryFile",
     [](const Paths& p) { Write(p.file, "Dear diary,\nnot a registry.\n"); },
     NoPreparation,
     {"trace", "DOCX"},
     1,
     "not a registry file",
     "",
     10},
    {"StatusOnAKeyTwentyThousandLevelsDeep",
     [](const Paths& p) { Write(p.file, DeepFile()); },
     NoPreparation,
     {"status", "DOCX"},
     1,
     "512",
     "",
     10},
    {"StatusWithAFifoAtThePath",
     [](const Paths& p) { mkfifo(p.file.c_str(), 0644); },
     NoPreparation,
     {"status", "DOCX"},
     1,
     "not a regular file",
     "",
     10},
    {"StatusWhileAnotherProcessHoldsTheLock", TracedFile, HoldTheLock, {"status", "DOCX"}, 1, "locked", "", 8},
    {"TraceWhileAnotherProcessHoldsTheLock", TracedFile, HoldTheLock, {"trace", "DOCX"}, 1, "locked", "", 8},
    {"StatusWhenTheLockCannotBeCreated",
     [](const Paths& p) {
         TracedFile(p);
         // TracedFile may have left a lock file, so it is removed to make the program try to
         // create one. mkdtemp made the folder for its owner alone; 0755 and 0644 let the other
         // user read the registry file but create nothing beside it. Reading must then still
         // succeed.
         std::filesystem::remove(p.file + ".lock");
         chmod(p.directory.c_str(), 0755);
         chmod(p.file.c_str(), 0644);
     },
     [](const Paths&) { return Unprivileged(); },
     {"status", "DOCX"},
     0,
     "",
     "diagnostics: on",
     10},
    {"TraceWhenTheLockCannotBeCreated",
     [](const Paths& p) {
         TracedFile(p);
         std::filesystem::remove(p.file + ".lock");
         chmod(p.directory.c_str(), 0755);
         chmod(p.file.c_str(), 0644);
     },
     [](const Paths&) { return Unprivileged(); },
     {"trace", "DOCX"},
     0,
     "",
     "3 line(s)",
     10},
};

// A folder of its own per case, the registry file in it in use.
class RegistryFileProgramTest : public ::testing::TestWithParam<ProgramCase> {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/kestrane-diag-file-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        paths_ = {pattern, std::string(pattern) + "/hkcu.reg"};
        // The reset runs while no registry file is named; the path of this case is set only
        // afterwards. TearDown keeps the same order.
        unsetenv(posix_registry::kRegistryFileVariable);
        posix_registry::Reset();
        setenv(posix_registry::kRegistryFileVariable, paths_.file.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(posix_registry::kRegistryFileVariable);
        posix_registry::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(paths_.directory, ignored);
    }
    Paths paths_;
};

TEST_P(RegistryFileProgramTest, SaysWhatIsWrongWithTheFileAndFails) {
    const ProgramCase& c = GetParam();
    if (c.arrange) c.arrange(paths_);
    ProgramRun run = RunProgram(c.args, [&] { return c.prepare(paths_); });
    // This comes before the expectations, as a skipped run ends with code 120 and would fail them.
    if (run.code == 120 && run.err.find("prepare: skip: ") != std::string::npos) GTEST_SKIP() << run.err;
    EXPECT_FALSE(run.hung) << "killed after " << run.seconds << " s";
    EXPECT_EQ(0, run.signal) << "died of " << strsignal(run.signal);
    EXPECT_EQ(c.code, run.code) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.saysOnStderr)) << run.err;
    EXPECT_NE(std::string::npos, run.out.find(c.saysOnStdout)) << run.out;
    EXPECT_LE(run.seconds, c.atMostSeconds);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryFileProgramTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& c) { return std::string(c.param.name); });

}  // namespace

}  // namespace kestrane
