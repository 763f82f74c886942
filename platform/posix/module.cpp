// Module identity on Linux: the loader notification comes from an ELF
// constructor, and a module handle is the load address of its object file.

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/module_path_override.h"
#include "platform/posix/win32_api.h"

// These are the system's own functions, stood in for: they keep the system's
// names, outside our namespace, and use ours.
using namespace kestrane;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) __attribute__((weak));

namespace {

HMODULE ThisObjectHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ThisObjectHandle), &info) == 0) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

struct Search {
    const void* base;
    std::string name;
    bool found;
    bool isMainProgram;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        // The first loadable segment starts at the object's base address.
        if (reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr) == search->base) {
            search->found = true;
            search->name = info->dlpi_name == nullptr ? "" : info->dlpi_name;
            search->isMainProgram = search->name.empty();
            return 1;
        }
        break;
    }
    return 0;
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ObjectPath(HMODULE module) {
    if (module == nullptr) return ProgramPath();
    Search search{module, {}, false, false};
    dl_iterate_phdr(&FindObject, &search);
    if (!search.found) return {};
    if (search.isMainProgram) return ProgramPath();
    char resolved[PATH_MAX];
    if (realpath(search.name.c_str(), resolved) != nullptr) return resolved;
    return search.name;
}

__attribute__((constructor)) void AttachModule() {
    if (DllMain != nullptr) DllMain(ThisObjectHandle(), DLL_PROCESS_ATTACH, nullptr);
}

}  // namespace

namespace kestrane::posix_module {

constinit ModulePathOverride g_modulePathOverride = nullptr;

}  // namespace kestrane::posix_module

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD capacity) {
    if (fileName == nullptr || capacity == 0) return 0;
    WString path;
    if (kestrane::posix_module::g_modulePathOverride != nullptr) {
        if (auto madeUp = kestrane::posix_module::g_modulePathOverride(module)) {
            if (madeUp->empty()) return 0;
            path = std::move(*madeUp);
        }
    }
    if (path.empty()) {
        std::string native = ObjectPath(module);
        if (native.empty()) return 0;
        path = FromUtf8(native);
    }
    // As on Windows: a name that does not fit is cut to capacity - 1
    // characters, terminated, and the capacity is returned.
    if (path.size() >= capacity) {
        path.copy(fileName, capacity - 1);
        fileName[capacity - 1] = u'\0';
        return capacity;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }
