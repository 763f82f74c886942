#include "platform/module_loader.h"

#include "platform/win32.h"

namespace kestrane {

void UniqueModule::reset() noexcept {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

UniqueModule LoadModule(const WString& path, std::string& error) {
    HMODULE handle = LoadLibraryW(path.c_str());
    if (handle == nullptr) {
        DWORD code = GetLastError();
        char text[512] = {};
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
        while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
            text[--length] = '\0';
        char prefix[48] = {};
        FormatAscii(prefix, sizeof prefix, "LoadLibraryW failed with error %lu", static_cast<unsigned long>(code));
        error = prefix;
        if (length > 0) error += std::string(": ") + text;
    }
    return UniqueModule(handle);
}

void* GetExport(const UniqueModule& module, const char* name) noexcept {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module.get()), name));
}

ComApartment::ComApartment() noexcept : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    if (initialized_) CoUninitialize();
}

}  // namespace kestrane
