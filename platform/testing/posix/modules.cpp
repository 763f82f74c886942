/*
 * Hands out made-up module handles and answers for their paths through g_modulePathOverride, which
 * points at MadeUpPath. Both sides share one map under a mutex.
 */
#include "platform/testing/modules.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/posix/module_path_override.h"

namespace kestrane::posix_module {
namespace {

struct FakeModules {
    std::mutex mutex;
    std::map<HMODULE, WString> paths;
    int next = 0;
};

FakeModules& Fakes() {
    static FakeModules fakes;
    return fakes;
}

// Handles are addresses no object file is loaded at.
char g_fakeModuleAnchors[64];
char g_unreadableModuleAnchor;

std::optional<WString> MadeUpPath(HMODULE module) {
    // An empty path marks the unreadable module; nullopt means the handle was not made here.
    if (module == UnreadableModule()) return WString();
    FakeModules& fakes = Fakes();
    std::lock_guard lock(fakes.mutex);
    auto found = fakes.paths.find(module);
    if (found == fakes.paths.end()) return std::nullopt;
    return found->second;
}

// Set before main, so that no thread ever sees it change.
[[maybe_unused]] const bool g_overrideSet = (g_modulePathOverride = &MadeUpPath, true);

}  // namespace

HMODULE FakeModule(const WString& path) {
    FakeModules& fakes = Fakes();
    std::lock_guard lock(fakes.mutex);
    // The same path gives the same handle again, so handles can be compared.
    for (auto& [handle, known] : fakes.paths)
        if (known == path) return handle;
    // Only the anchor's address matters; its contents are never read. The remainder keeps the
    // index inside the array.
    auto* handle = reinterpret_cast<HMODULE>(&g_fakeModuleAnchors[fakes.next++ % 64]);
    fakes.paths[handle] = path;
    return handle;
}

HMODULE UnreadableModule() { return reinterpret_cast<HMODULE>(&g_unreadableModuleAnchor); }

}  // namespace kestrane::posix_module
