#include "platform/module.h"

namespace kestrane {

HMODULE g_module = nullptr;
std::atomic<int32_t> g_objectCount{0};

namespace {
// The longest path Windows accepts, with its terminator.
constexpr DWORD kLongestPath = 32768;
}  // namespace

WString GetModulePath() {
    // A name that did not fit comes back cut, with the whole buffer counted:
    // grow until it fits, so a deep installation never reads as a wrong path.
    for (DWORD capacity = 520;; capacity *= 2) {
        if (capacity > kLongestPath) capacity = kLongestPath;
        WString buffer(capacity, WChar{0});
        DWORD copied = GetModuleFileNameW(g_module, buffer.data(), capacity);
        if (copied == 0) return WString();
        if (copied < capacity) {
            buffer.resize(copied);
            // Stop at a NUL inside the count, should the loader put one there.
            return buffer.substr(0, buffer.find(WChar{0}));
        }
        if (capacity == kLongestPath) return WString();
    }
}

WString GetModuleDirectory() { return DirectoryOrWholePath(GetModulePath()); }

WString DirectoryOrWholePath(WStringView modulePath) {
    size_t separator = modulePath.find_last_of(WIDE("\\/"));
    if (separator == WStringView::npos) return WString(modulePath);
    return WString(modulePath.substr(0, separator));
}

}  // namespace kestrane
