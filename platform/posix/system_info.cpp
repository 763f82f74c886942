/*
 * Reports facts about the running system and process, polls in place of registry notifications,
 * and turns Ctrl+C into a flag. CatchInterrupt has to run first; from then on the signal handler
 * sets g_interruptFlag and Interrupted reads it.
 */
#include "platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/interrupt_flag.h"
#include "platform/posix/registry/file.h"

namespace kestrane {

volatile std::sig_atomic_t g_interruptFlag = 0;

namespace {
void OnInterrupt(int) { g_interruptFlag = 1; }
}  // namespace

std::string OperatingSystemText() {
    utsname name{};
    if (uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release;
}

int NativeSystemBits() noexcept { return static_cast<int>(sizeof(void*) * 8); }

bool IsProcessElevated() noexcept { return geteuid() == 0; }

// The posix registry cannot notify; every wait is a poll.
KeyChangeWait::KeyChangeWait(HKEY root, const WString&) noexcept : root_(root) {}

KeyChangeWait::~KeyChangeWait() = default;

void KeyChangeWait::Arm() noexcept {}

// Sleeps the whole time, even if Ctrl+C arrives meanwhile, and returns false, so a caller has to
// look at the key itself afterwards.
bool KeyChangeWait::Wait(DWORD milliseconds) noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return false;
}

void CatchInterrupt() noexcept {
    // Zeroed sa_flags leave SA_RESTART off, so a blocking read interrupted by Ctrl+C fails with
    // EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}
bool Interrupted() noexcept { return g_interruptFlag != 0; }

std::optional<std::string> TakeRegistryFileFailure() { return posix_registry::TakeFileFailure(); }

}  // namespace kestrane
