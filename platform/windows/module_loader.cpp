/*
 * Loads DLLs, looks up their exports and holds a COM apartment for the lifetime of an object.
 * LoadModule hands back an owner whose reset frees the library, so pointers from GetExport are
 * good only while that module stays loaded.
 */
#include "platform/module_loader.h"

#include "platform/win32.h"

namespace kestrane {

// Clearing the handle makes a second reset do nothing.
void UniqueModule::reset() noexcept {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

UniqueModule LoadModule(const WString& path, std::string& error, DWORD* systemError) {
    HMODULE handle = LoadLibraryW(path.c_str());
    if (handle == nullptr) {
        // Read before any other system call, which could overwrite the thread's last error.
        DWORD code = GetLastError();
        if (systemError != nullptr) *systemError = code;
        // The system's text is taken without its inserts, which a caller's
        // text would otherwise fill; its "%1" is the file, filled here.
        char text[512] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
        // System messages end in a line break, which would split the caller's error text.
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
            text[--length] = '\0';
        std::string reason(text, length);
        const std::string file = ToUtf8(path, LoneSurrogate::Replace);
        // The search resumes after the inserted path, so a path that itself contains "%1" is not
        // expanded again and the loop ends.
        for (size_t at = reason.find("%1"); at != std::string::npos; at = reason.find("%1", at + file.size()))
            reason.replace(at, 2, file);
        char prefix[48] = {};
        FormatAscii(prefix, sizeof prefix, "LoadLibraryW failed with error %lu", static_cast<unsigned long>(code));
        error = prefix;
        if (!reason.empty()) error += ": " + reason;
    }
    // On failure this wraps a null handle, with `error` filled; on success `error` and
    // `systemError` are left as they were.
    return UniqueModule(handle);
}

void* GetExport(const UniqueModule& module, const char* name) noexcept {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.get()), name));
}

// S_FALSE, for a thread already initialized the same way, counts as success and needs its own
// CoUninitialize. A thread already in another apartment model fails here, and the destructor then
// leaves COM alone.
ComApartment::ComApartment() noexcept : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    if (initialized_) CoUninitialize();
}

}  // namespace kestrane
