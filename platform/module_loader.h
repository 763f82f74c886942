#pragma once
// Loading an in-process server the way a COM host does: by its file, its
// exports found by name. Windows: LoadLibraryW / GetProcAddress; Linux:
// dlopen(RTLD_NOW | RTLD_LOCAL) / dlsym.

#include <string>

#include "platform/win32.h"

namespace kestrane {

// Owner of a loaded module: unloaded exactly once, by this type alone.
class UniqueModule {
public:
    UniqueModule() noexcept = default;
    explicit UniqueModule(void* handle) noexcept : handle_(handle) {}
    ~UniqueModule() { reset(); }
    UniqueModule(UniqueModule&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    UniqueModule& operator=(UniqueModule&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    UniqueModule(const UniqueModule&) = delete;
    UniqueModule& operator=(const UniqueModule&) = delete;

    void* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void reset() noexcept;

private:
    void* handle_ = nullptr;
};

// The module at `path`, or an empty owner and the loader's reason in
// `error` (and on Windows its error code in `systemError`, when given).
UniqueModule LoadModule(const WString& path, std::string& error, DWORD* systemError = nullptr);

// The address of an export, or null.
void* GetExport(const UniqueModule& module, const char* name) noexcept;

// A single-threaded COM apartment for the calling thread while it lives, as
// Office's main thread has one (Windows); nothing to do on Linux.
class ComApartment {
public:
    ComApartment() noexcept;
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
#ifdef _WIN32
    bool initialized_ = false;
#endif
};

}  // namespace kestrane
