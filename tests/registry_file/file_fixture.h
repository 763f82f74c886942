#pragma once
// What the registry file suites share: a folder of its own per test with
// KESTRANE_REGISTRY_FILE naming a file in it, file helpers, and child
// processes that may hang, crash, run as another user or see a file system
// of their own without taking the test program with them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/regedit_format.h"
#include "tests/support/registry_fixture.h"

namespace kestrane {

inline constexpr const char* kRegeditHeader = "Windows Registry Editor Version 5.00\r\n";

std::string ReadFileBytes(const std::string& path);
// In place, as an editor that truncates and rewrites does.
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// The lstat of `path`; a zeroed one when there is none.
struct stat StatOf(const std::string& path);

// Tells whether the file at a path was written anew (replaced by another
// file) since the watch began. It keeps the old file open, so that its
// inode number cannot be handed to the new one.
class ReplacementWatch {
public:
    explicit ReplacementWatch(const std::string& path);
    ~ReplacementWatch();
    ReplacementWatch(const ReplacementWatch&) = delete;
    ReplacementWatch& operator=(const ReplacementWatch&) = delete;
    bool Replaced() const;

private:
    int fd_;
};

// Creates the key with its parents and writes one value.
LSTATUS SetRaw(const WString& keyPath, const regedit::Value& value);
// Reads one value: its status, and what it read.
LSTATUS QueryRaw(const WString& keyPath, const WChar* name, RawValue& value);

// How a child process ended. `message` is what its body returned: empty when
// all went as it expected, otherwise what went wrong; "skip: ..." when the
// machine cannot set up what it needs.
struct ChildOutcome {
    enum class End { Exited, Signalled, TimedOut } end = End::Exited;
    int code = 0;
    int signal = 0;
    double seconds = 0;
    std::string message;
};

// Runs `body` in a forked child, killed after `timeoutSeconds`.
ChildOutcome RunInChild(const std::function<std::string()>& body, double timeoutSeconds = 20);
// Empty when the child exited with an empty message; otherwise why not.
std::string Failure(const ChildOutcome& outcome);
// Asserts the child did what it expected, or skips the test on a "skip:" message.
#define EXPECT_CHILD_OK(outcome)                             \
    do {                                                     \
        const ChildOutcome& childOutcome_ = (outcome);       \
        if (childOutcome_.message.rfind("skip: ", 0) == 0) { \
            GTEST_SKIP() << childOutcome_.message;           \
        }                                                    \
        EXPECT_EQ("", Failure(childOutcome_));               \
    } while (0)

// Names a parameterized case by its `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return c.param.name;
    }
};

// For a child: runs as the unprivileged user from here on (root drops to
// nobody; any other user already is one). Empty, or why it could not.
std::string BecomeUnprivileged();
// For a child: runs as a user other than the one who made the test's files
// (root drops to nobody); a skip for a test run that is not root.
std::string BecomeAnotherUser();
// For a child: makes `folder` one it may read but not write, and runs
// unprivileged from here on.
std::string MakeFolderReadOnly(const std::string& folder);
// For a child: a mount namespace of its own, so that it may mount file
// systems that nobody else sees and that vanish with it (through a user
// namespace when it is not root). Empty, or why it could not.
std::string EnterPrivateMounts();

// Seconds on a monotonic clock.
double NowSeconds();

// Points KESTRANE_REGISTRY_FILE at `path`, with nothing of the file held in memory.
void UsePath(const std::string& path);
// Drops what this process holds of the registry, so that the next call reads
// the file as a process started now would.
void ReadAsANewProcess();

class RegistryFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string directory_;  // removed with all it holds after the test
    std::string file_;       // directory_/hkcu.reg, in use
};

}  // namespace kestrane
