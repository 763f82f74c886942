// Named mutexes on Linux: a lock file per name in the user's runtime folder
// (XDG_RUNTIME_DIR, else /tmp), held with flock. flock conflicts between
// separate opens of a file, so two threads of one process wait for each
// other as two processes do, and the kernel gives the lock up when its
// holder dies, as Windows hands on an abandoned mutex.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/posix/win32_api.h"
#include "platform/text.h"

// These are the system's own functions, stood in for: they keep the system's
// names, outside our namespace, and use ours.
using namespace kestrane;

namespace {

// The handle is the lock file's descriptor plus one, so no handle is null
// and opening one allocates nothing.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }
int DescriptorOf(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// Letters, digits, '.', '-' and '_' stay; anything else could name another
// folder, so it becomes '_'.
std::string FileNameFor(LPCWSTR name) {
    std::string file = "kestrane-" + std::to_string(getuid()) + "-";
    for (const char16_t* c = name; *c != 0; ++c) {
        const bool plain = (*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') || (*c >= u'0' && *c <= u'9') ||
                           *c == u'.' || *c == u'-' || *c == u'_';
        file += plain ? static_cast<char>(*c) : '_';
    }
    return file + ".lock";
}

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (name == nullptr || initialOwner) return nullptr;  // only what the core uses
    try {
        const std::string path = RuntimeFolder() + "/" + FileNameFor(name);
        // Never through a planted link, and only a file of this user's own.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
            close(fd);
            return nullptr;
        }
        return HandleOf(fd);
    } catch (...) {
        return nullptr;
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr) return WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (flock(DescriptorOf(handle), LOCK_EX | LOCK_NB) == 0) return WAIT_OBJECT_0;
        if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
        if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

BOOL ReleaseMutex(HANDLE handle) {
    return handle != nullptr && flock(DescriptorOf(handle), LOCK_UN) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle) { return handle != nullptr && close(DescriptorOf(handle)) == 0 ? TRUE : FALSE; }
