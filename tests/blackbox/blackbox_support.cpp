/*
 * Drives the built Kestrane.dll from outside for the black-box tests: the code copies it with its
 * helper into a folder per test, loads it or registers it for COM, and reads back what it writes
 * to the registry. Setup switches diagnostics on, copies, then loads; teardown runs in reverse,
 * because Windows refuses to delete a DLL that is still mapped. Trace data flows from ReadValue
 * through TraceLines and ParseStep to TraceSteps, whose result the tests compare. Constructors
 * report trouble as GoogleTest failures and still finish, so callers check Ready() or a null
 * pointer before going on.
 */
#include "tests/blackbox/blackbox_support.h"

#include <cstdio>

#include "platform/unique_hkey.h"

// Set by the build: the module and its helper as built, a scratch folder and
// this build's bitness.
#ifndef KESTRANE_MODULE_BUILD_PATH
#error "KESTRANE_MODULE_BUILD_PATH must name the built Kestrane.dll"
#endif
#ifndef KESTRANE_HELPER_BUILD_PATH
#error "KESTRANE_HELPER_BUILD_PATH must name the built Kestrane.Activation.dll"
#endif
#ifndef KESTRANE_SCRATCH_BUILD_PATH
#error "KESTRANE_SCRATCH_BUILD_PATH must name a scratch folder"
#endif
#ifndef KESTRANE_EXPECTED_BITNESS
#error "KESTRANE_EXPECTED_BITNESS must be L\"x86\" or L\"x64\""
#endif

namespace kestrane {

// The class id stands here twice and both forms must change together: the struct goes into COM
// calls, the text into the registry keys and the expected trace detail.
const Host kWord = {L"DOCX",
                    {0x44D7E739, 0x2B37, 0x4D6B, {0xBB, 0x95, 0x93, 0xD2, 0xBA, 0x78, 0x4A, 0x2F}},
                    L"{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}",
                    L"Kestrane.DOCXCOM.Addin",
                    L"Kestrane Word COM Add-in",
                    L"KestraneDOCXCOM.dll",
                    L"KestraneDOCX.Connect"};
const Host kExcel = {L"XLSX",
                     {0x0D0D2A2E, 0x04F6, 0x4D8B, {0xA6, 0xD9, 0x4E, 0xEA, 0x03, 0xB8, 0xD0, 0x91}},
                     L"{0D0D2A2E-04F6-4D8B-A6D9-4EEA03B8D091}",
                     L"Kestrane.XLSXCOM.Addin",
                     L"Kestrane Excel COM Add-in",
                     L"KestraneXLSXCOM.dll",
                     L"KestraneXLSX.Connect"};
const Host kPowerPoint = {L"PPTX",
                          {0xB9456A95, 0x078A, 0x4266, {0x8F, 0x45, 0xC1, 0x2A, 0xD5, 0x8A, 0x08, 0x9D}},
                          L"{B9456A95-078A-4266-8F45-C12AD58A089D}",
                          L"Kestrane.PPTXCOM.Addin",
                          L"Kestrane PowerPoint COM Add-in",
                          L"KestranePPTXCOM.dll",
                          L"KestranePPTX.Connect"};

const wchar_t* ExpectedBitness() { return KESTRANE_EXPECTED_BITNESS; }

// Wine's ntdll.dll exports wine_get_version and the one of Windows does not, so the presence of
// the export is the whole test; it is never called.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring WindowsPath(const char* buildPath) {
    // Wine's own translation; on Windows the build path is already one.
    using DosNameFunction = WCHAR*(CDECL*)(const char*);
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    // The detour through void (*)() keeps GCC's -Wcast-function-type quiet, which accepts that
    // type as a neutral step between unlike function pointers.
    auto dosName = reinterpret_cast<DosNameFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "wine_get_dos_file_name")));
    if (dosName != nullptr) {
        // A null result falls through to the plain conversion below, just as a missing export
        // does.
        if (WCHAR* converted = dosName(buildPath)) {
            std::wstring path(converted);
            // Wine allocates the string on the process heap, so it goes back with HeapFree after
            // the copy is taken.
            HeapFree(GetProcessHeap(), 0, converted);
            return path;
        }
    }
    std::wstring path;
    // Each char is widened by itself, which fits ASCII paths: "C:/out/a.dll" becomes
    // "C:\out\a.dll".
    for (const char* c = buildPath; *c != '\0'; ++c) path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    return path;
}

// Call this from SetUp or later: outside a running test GoogleTest has no current test info and
// the pointer would be null. Parameterised tests carry slashes in their names, so
// "Hosts/ShimTest.Loads/1" becomes "Hosts-ShimTest.Loads-1", one folder name instead of three
// levels.
std::wstring CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring wide;
    for (char c : name) wide.push_back(c == '/' ? L'-' : static_cast<wchar_t>(c));
    return wide;
}

ModuleCopy::ModuleCopy(const std::wstring& name) {
    const std::wstring scratch = WindowsPath(KESTRANE_SCRATCH_BUILD_PATH);
    // The result is ignored because the scratch folder usually exists already. If it could not be
    // made, creating the subfolder fails next and is reported there.
    CreateDirectoryW(scratch.c_str(), nullptr);
    folder_ = scratch + L"\\" + name + L" (copy)";
    if (!CreateDirectoryW(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        ADD_FAILURE() << "cannot create the folder for " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
    for (const Host* host : kHosts) DeleteFileW(AssemblyPath(*host).c_str());  // left by an aborted run
    // FALSE lets the copy overwrite a module left in the folder by an earlier run, so the test
    // gets the current build.
    if (!CopyFileW(WindowsPath(KESTRANE_MODULE_BUILD_PATH).c_str(), ModulePath().c_str(), FALSE))
        ADD_FAILURE() << "cannot copy Kestrane.dll: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
    if (!CopyFileW(WindowsPath(KESTRANE_HELPER_BUILD_PATH).c_str(), HelperPath().c_str(), FALSE))
        ADD_FAILURE() << "cannot copy Kestrane.Activation.dll: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
}

// RemoveDirectoryW takes only an empty folder, so each file a test puts there has to be deleted
// first. The module must be unloaded by now, or its file and with it the folder would stay behind.
ModuleCopy::~ModuleCopy() {
    for (const Host* host : kHosts) DeleteFileW(AssemblyPath(*host).c_str());
    DeleteFileW(ModulePath().c_str());
    DeleteFileW(HelperPath().c_str());
    RemoveDirectoryW(folder_.c_str());
}

// CREATE_ALWAYS replaces an existing file. The ASSERT leaves only this function, so a calling test
// runs on after the failure unless it checks for it.
void ModuleCopy::PlacePlaceholderAssembly(const Host& host) const {
    UniqueHandle file(CreateFileW(AssemblyPath(host).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, file.get());
    const char text[] = "placeholder, not an assembly";
    DWORD written = 0;
    // The terminating null is left out: the array has 29 bytes and 28 are written.
    EXPECT_TRUE(WriteFile(file.get(), text, sizeof text - 1, &written, nullptr));
}

// After a failed load both function pointers stay null, so Ready() is false. GetClassObject and
// CanUnloadNow call through these pointers unchecked, so they need Ready() to be true.
LoadedModule::LoadedModule(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
    if (module_ == nullptr) {
        ADD_FAILURE() << "LoadLibraryW failed: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
        return;
    }
    getClassObject_ = reinterpret_cast<GetClassObjectFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllGetClassObject")));
    canUnloadNow_ = reinterpret_cast<CanUnloadNowFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "DllCanUnloadNow")));
    if (!Ready()) ADD_FAILURE() << "the module lacks DllGetClassObject or DllCanUnloadNow";
}

// Release every factory and object of the module before this runs: their vtables and code lie in
// the DLL, and a later Release would jump into unmapped memory.
LoadedModule::~LoadedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
}

// Each call goes to DllGetClassObject anew, so with diagnostics on it adds a dll_get_class_object
// step to the host's trace. Tests that compare whole traces have to count it.
ComPtr<IClassFactory> LoadedModule::Factory(const Host& host) const {
    ComPtr<IClassFactory> factory;
    if (!Ready()) return factory;
    HRESULT hr = GetClassObject(host.clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) ADD_FAILURE() << "DllGetClassObject: " << CodeText(hr);
    return factory;
}

// The factory is local and is released on return, so afterwards just the add-in itself holds the
// module. A null factory has been reported already and adds no second failure.
ComPtr<IDTExtensibility2> LoadedModule::CreateAddin(const Host& host) const {
    ComPtr<IDTExtensibility2> addin;
    ComPtr<IClassFactory> factory = Factory(host);
    if (!factory) return addin;
    HRESULT hr = factory->CreateInstance(nullptr, kIidDTExtensibility2, addin.put_void());
    if (FAILED(hr)) ADD_FAILURE() << "CreateInstance: " << CodeText(hr);
    return addin;
}

namespace {
// Both bitnesses name their own view explicitly, as an installer would.
constexpr REGSAM kOwnView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
const wchar_t* const kClassesKey = L"Software\\Classes";

// A null name writes the key's default value. RegCreateKeyExW also creates missing parent keys, so
// callers need not write a parent first.
void PutClassValue(HKEY parent, const std::wstring& subKey, const wchar_t* name, const std::wstring& text) {
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, 0, KEY_WRITE | kOwnView, nullptr, key.put(), nullptr))
        << "HKLM\\Software\\Classes\\" << ::testing::PrintToString(subKey);
    // The size is in bytes and includes the terminating null: "Apartment" has 9 characters, so (9
    // + 1) * 2 = 20 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

std::wstring ClsidKey(const Host& host) { return std::wstring(L"CLSID\\") + host.clsidText; }

// Write access below HKEY_LOCAL_MACHINE normally needs administrator rights on Windows. Without
// them the failure is reported and an empty key comes back, which both callers check.
UniqueHKey OpenClasses() {
    UniqueHKey classes;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClassesKey, 0, KEY_ALL_ACCESS | kOwnView, classes.put()));
    return classes;
}
}  // namespace

ClassRegistration::ClassRegistration(const std::wstring& modulePath) {
    UniqueHKey classes = OpenClasses();
    if (!classes) return;
    for (const Host* host : kHosts) {
        PutClassValue(classes.get(), ClsidKey(*host), nullptr, host->friendlyName);
        PutClassValue(classes.get(), ClsidKey(*host) + L"\\InprocServer32", nullptr, modulePath);
        // The tests enter a single-threaded apartment with CoInitialize(nullptr). With "Apartment"
        // COM creates the object right there and hands out direct pointers, not proxies.
        PutClassValue(classes.get(), ClsidKey(*host) + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        PutClassValue(classes.get(), ClsidKey(*host) + L"\\ProgID", nullptr, host->progId);
        PutClassValue(classes.get(), host->progId, nullptr, host->friendlyName);
        // CLSIDFromProgID follows this key from the ProgID to the class; the ProgID value under
        // the CLSID leads the other way.
        PutClassValue(classes.get(), std::wstring(host->progId) + L"\\CLSID", nullptr, host->clsidText);
    }
}

// Results are ignored, so a registration that was written only in part is cleared as well.
// RegDeleteTreeW is needed because a plain delete refuses keys that have subkeys.
ClassRegistration::~ClassRegistration() {
    UniqueHKey classes = OpenClasses();
    if (!classes) return;
    for (const Host* host : kHosts) {
        RegDeleteTreeW(classes.get(), ClsidKey(*host).c_str());
        RegDeleteTreeW(classes.get(), host->progId);
    }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Step.
// Characters outside ASCII print as '?', which affects the message and not the comparison.
void PrintTo(const Step& step, std::ostream* out) {
    auto narrow = [](const std::wstring& text) {
        std::string ascii;
        for (wchar_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return ascii;
    };
    *out << "{" << narrow(step.status) << " " << narrow(step.stage) << " :: " << narrow(step.detail)
         << " :: " << CodeText(step.hr) << "}";
}

namespace {
const std::wstring kHostsKey = L"Software\\Kestrane\\Support\\OfficeAddins\\";

// Switch and trace are sibling keys below the host's tag, for example DOCX\RegistryDiagnostics and
// DOCX\NativeShim. That lets ClearTrace drop one and ResetDiagnostics both by deleting the parent.
std::wstring SwitchKey(const Host& host) { return kHostsKey + host.tag + L"\\RegistryDiagnostics"; }
std::wstring TraceKey(const Host& host) { return kHostsKey + host.tag + L"\\NativeShim"; }

// Asks for the size first and then for the data. A missing key or value gives nullopt without a
// failure; a wrong type is reported, yet the data is still returned.
std::optional<std::vector<wchar_t>> ReadValue(const Host& host, const wchar_t* name, DWORD expectedType) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, TraceKey(host).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    EXPECT_EQ(expectedType, type) << "type of value " << name;
    // The spare elements also cover an odd byte count: 7 bytes need 4 elements, and 7 / 2 + 2
    // gives 5.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Cut back to what was stored. The registry does not guarantee a terminating null, so callers
    // work with the length.
    data.resize(bytes / sizeof(wchar_t));
    return data;
}

// Traced on "12:00 [INFO] shim_ctor :: Done. :: 0x00000000": open is 5 and close 11, so the status
// is the 4 characters from 7; firstSeparator is 22, so the stage is the 9 characters from 13, and
// the detail starts at 26.
Step ParseStep(const std::wstring& line) {
    Step step;
    const size_t open = line.find(L" [");
    const size_t close = line.find(L"] ", open);
    const size_t firstSeparator = line.find(L" :: ", close);
    // Searching from the end keeps a " :: " inside the detail intact. With a single separator both
    // positions are equal, the detail stays empty and the code is still read.
    const size_t lastSeparator = line.rfind(L" :: ");
    // A search that starts at npos finds nothing, so one missing mark carries over to the later
    // ones. lastSeparator needs no check: if the first exists, so does the last.
    if (open == std::wstring::npos || close == std::wstring::npos || firstSeparator == std::wstring::npos) {
        ADD_FAILURE() << "malformed trace line of " << line.size() << " characters";
        return step;
    }
    step.status = line.substr(open + 2, close - open - 2);
    step.stage = line.substr(close + 2, firstSeparator - close - 2);
    if (lastSeparator > firstSeparator)
        step.detail = line.substr(firstSeparator + 4, lastSeparator - firstSeparator - 4);
    // The unsigned conversion matters: 0x80004002 is beyond a 32-bit signed long, and wcstol would
    // clamp it to 0x7FFFFFFF. Base 16 accepts the "0x" prefix.
    step.hr = static_cast<HRESULT>(std::wcstoul(line.c_str() + lastSeparator + 4, nullptr, 16));
    return step;
}

std::vector<std::wstring> TraceLines(const Host& host) {
    std::vector<std::wstring> lines;
    auto data = ReadValue(host, L"RecentTrace", REG_MULTI_SZ);
    if (!data) return lines;
    std::wstring current;
    for (wchar_t c : *data) {
        if (c != L'\0') {
            current.push_back(c);
            continue;
        }
        // REG_MULTI_SZ ends each string with a null and the list with an empty string, so two
        // nulls in a row mean the end.
        if (current.empty()) break;
        lines.push_back(current);
        current.clear();
    }
    return lines;
}
}  // namespace

void EnableDiagnostics(const Host& host) {
    UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, SwitchKey(host).c_str(), 0, nullptr, 0, KEY_WRITE,
                                             nullptr, key.put(), nullptr));
    const DWORD enabled = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), L"Enabled", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&enabled), sizeof enabled));
}

void ClearTrace(const Host& host) { RegDeleteTreeW(HKEY_CURRENT_USER, TraceKey(host).c_str()); }

void ResetDiagnostics(const Host& host) { RegDeleteTreeW(HKEY_CURRENT_USER, (kHostsKey + host.tag).c_str()); }

std::vector<Step> TraceSteps(const Host& host) {
    std::vector<Step> steps;
    for (const std::wstring& line : TraceLines(host)) steps.push_back(ParseStep(line));
    return steps;
}

std::vector<std::string> StageSequence(const Host& host) {
    std::vector<std::string> sequence;
    for (const Step& step : TraceSteps(host)) {
        std::string entry;
        for (wchar_t c : step.status + L" " + step.stage) entry.push_back(static_cast<char>(c));
        sequence.push_back(entry);
    }
    return sequence;
}

std::optional<std::wstring> TraceValue(const Host& host, const wchar_t* name) {
    auto data = ReadValue(host, name, REG_SZ);
    if (!data) return std::nullopt;
    std::wstring text(data->begin(), data->end());
    // Cuts at the first null; if there is none, find gives npos and substr returns the whole text.
    return text.substr(0, text.find(L'\0'));
}

bool TraceKeyPresent(const Host& host) {
    UniqueHKey key;
    return RegOpenKeyExW(HKEY_CURRENT_USER, TraceKey(host).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The order matters: ResetDiagnostics deletes the switch together with the trace, so running it
// second would leave diagnostics off.
void TracedTest::SetUp() {
    for (const Host* host : kHosts) {
        ResetDiagnostics(*host);
        EnableDiagnostics(*host);
    }
}

void TracedTest::TearDown() {
    for (const Host* host : kHosts) ResetDiagnostics(*host);
}

void ModuleTest::SetUp() {
    TracedTest::SetUp();
    copy_ = std::make_unique<ModuleCopy>(CurrentTestName());
    module_ = std::make_unique<LoadedModule>(copy_->ModulePath());
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which
    // therefore has to cope with members that were never set.
    ASSERT_TRUE(module_->Ready());
}

void ModuleTest::TearDown() {
    module_.reset();
    copy_.reset();
    TracedTest::TearDown();
}

// The check looks at the whole process and not at one test, so once something loads mscoree.dll,
// later tests fail here too for as long as it stays loaded.
void RuntimeFreeModuleTest::TearDown() {
    EXPECT_EQ(nullptr, GetModuleHandleW(L"mscoree.dll")) << "mscoree.dll was loaded without an assembly to run";
    ModuleTest::TearDown();
}

// "0x" and eight digits with the null take 11 of the 16 chars. E_NOINTERFACE, a negative HRESULT,
// becomes "0x80004002" thanks to the unsigned cast.
std::string CodeText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

}  // namespace kestrane
