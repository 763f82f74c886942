/*
 * Puts dlopen, dlsym and dlclose behind UniqueModule: a loaded handle goes straight into an owner,
 * exports are looked up through it, and reset closes it.
 */
#include "platform/module_loader.h"

#include <dlfcn.h>

namespace kestrane {

void UniqueModule::reset() noexcept {
    if (handle_ != nullptr) dlclose(handle_);
    // Cleared so that a second reset, or the destructor, closes nothing.
    handle_ = nullptr;
}

UniqueModule LoadModule(const WString& path, std::string& error, DWORD*) {
    void* handle = dlopen(ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason == nullptr ? "dlopen failed" : reason;
    }
    return UniqueModule(handle);
}

void* GetExport(const UniqueModule& module, const char* name) noexcept {
    return module ? dlsym(module.get(), name) : nullptr;
}

ComApartment::ComApartment() noexcept = default;
ComApartment::~ComApartment() = default;

}  // namespace kestrane
