// A test's add-in "assembly": a text file that lists the types it contains.
// Loading it and looking a type up fail the way the runtime fails for a file
// that is no assembly and for a type name it does not contain (the name
// matched exactly, case included), with the runtime's codes.

#include <sstream>

#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

bool ReadWholeFile(const std::wstring& path, std::string& contents) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0)
        contents.append(buffer, read);
    CloseHandle(file);
    return ok;
}

}  // namespace

ManagedError LoadStandinAssembly(const std::wstring& path, StandinAssembly& assembly) {
    assembly.path = path;
    if (!ReadWholeFile(path, assembly.contents))
        return {COR_E_FILENOTFOUND, L"System.IO.FileNotFoundException: Could not load file or assembly '" + path +
                                        L"' or one of its dependencies. The system cannot find the file specified."};
    const std::string header = KESTRANE_STANDIN_ASSEMBLY_HEADER;
    if (assembly.contents.compare(0, header.size(), header) != 0)
        return {COR_E_BADIMAGEFORMAT, L"System.BadImageFormatException: Could not load file or assembly '" + path +
                                          L"' or one of its dependencies. The module was expected to contain an "
                                          L"assembly manifest."};
    return {};
}

ManagedError FindStandinType(const StandinAssembly& assembly, const std::wstring& typeName,
                             ConnectBehaviour& behaviour) {
    std::istringstream lines(assembly.contents);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || Widen(name) != typeName) continue;
        std::string word;
        while (words >> word) {
            if (word == "throws") {
                behaviour.constructorThrows = true;
            } else if (word == "refuses-IDTExtensibility2") {
                behaviour.refusesExtensibility = true;
            } else if (word == "refuses-IRibbonExtensibility") {
                behaviour.refusesRibbon = true;
            } else if (word == "refuses-IDispatch") {
                behaviour.refusesDispatch = true;
            } else {
                Fault("unknown type behaviour \"" + word + "\" in " + Quoted(assembly.path.c_str()));
            }
        }
        return {};
    }
    std::wstring simpleName = FileName(assembly.path);
    if (simpleName.size() > 4) simpleName.resize(simpleName.size() - 4);  // the ".dll"
    return {COR_E_TYPELOAD, L"System.TypeLoadException: Could not load type '" + typeName + L"' from assembly '" +
                                simpleName + L", Version=1.0.0.0, Culture=neutral, PublicKeyToken=null'."};
}

}  // namespace kestrane::standin
