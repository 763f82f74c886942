// A short Office session in a process of its own, for the tests that need a
// fresh process: the module starts the runtime once per process, and where
// mscoree.dll comes from depends on the process's folders. Prints one line
// per result; the parent test reads them, the journal and the trace.
//
//   session --load-by-name
//       loads mscoree.dll by name, as a search would, and says which one came
//   session [--preload <stand-in>] --module <Kestrane.dll> [--objects <n>]
//       loads the stand-in by its full path first, if asked; then creates n
//       Word add-in objects one after another, calls OnConnection and
//       OnStartupComplete on each, releases them all, and says which
//       mscoree.dll the module got
//
// Only the module's exports and Office's interfaces are used.

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/blackbox/addin_interfaces.h"
#include "tests/clr_standin/standin_protocol.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace kestrane {

namespace {

// Word's class, as Office knows it.
constexpr CLSID kWordClass = {0x44D7E739, 0x2B37, 0x4D6B, {0xBB, 0x95, 0x93, 0xD2, 0xBA, 0x78, 0x4A, 0x2F}};

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Code(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

// "mscoree standin|other|none <path>" for the mscoree.dll now in the process.
void PrintMscoree() {
    HMODULE mscoree = GetModuleHandleW(L"mscoree.dll");
    if (mscoree == nullptr) {
        Print("mscoree none");
        return;
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(mscoree, path, MAX_PATH);
    const bool standin = GetProcAddress(mscoree, KESTRANE_STANDIN_MARKER_EXPORT) != nullptr;
    Print(std::string("mscoree ") + (standin ? "standin " : "other ") + Narrow(path));
}

int Session(const std::wstring& modulePath, int objects) {
    HMODULE module = LoadLibraryW(modulePath.c_str());
    if (module == nullptr) {
        Print("module not loaded " + Code(HRESULT_FROM_WIN32(GetLastError())));
        return 3;
    }
    using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow =
        reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        Print("module without its exports");
        return 3;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(kWordClass, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        Print("DllGetClassObject " + Code(hr));
        return 4;
    }
    std::vector<IDTExtensibility2*> addins;
    for (int i = 1; i <= objects; ++i) {
        IDTExtensibility2* addin = nullptr;
        hr = factory->CreateInstance(nullptr, kIidDTExtensibility2, reinterpret_cast<void**>(&addin));
        if (FAILED(hr)) {
            Print("CreateInstance " + Code(hr));
            factory->Release();
            return 4;
        }
        addins.push_back(addin);
        SAFEARRAY* custom = nullptr;
        const std::string object = "object " + std::to_string(i) + " ";
        Print(object + "OnConnection " + Code(addin->OnConnection(nullptr, 1, nullptr, &custom)));
        Print(object + "OnStartupComplete " + Code(addin->OnStartupComplete(&custom)));
    }
    factory->Release();
    for (size_t i = 0; i < addins.size(); ++i)
        Print("object " + std::to_string(i + 1) + " Release " + std::to_string(addins[i]->Release()));
    PrintMscoree();
    Print("DllCanUnloadNow " + Code(canUnloadNow()));
    return 0;
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return 2;
    std::wstring modulePath;
    int objects = 2;
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--load-by-name") {
            LoadLibraryW(L"mscoree.dll");
            PrintMscoree();
            return 0;
        }
        if (i + 1 >= argc) {
            Print("missing value for " + Narrow(option.c_str()));
            return 2;
        }
        const wchar_t* value = argv[++i];
        if (option == L"--preload") {
            if (LoadLibraryW(value) == nullptr) {
                Print("stand-in not loaded " + Code(HRESULT_FROM_WIN32(GetLastError())));
                return 3;
            }
        } else if (option == L"--module") {
            modulePath = value;
        } else if (option == L"--objects") {
            objects = static_cast<int>(std::wcstol(value, nullptr, 10));
        } else {
            Print("unknown option " + Narrow(option.c_str()));
            return 2;
        }
    }
    if (modulePath.empty()) {
        Print("no --module");
        return 2;
    }
    return Session(modulePath, objects);
}
