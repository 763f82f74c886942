#include "tests/clr_standin/standin_support.h"

#include <cstdio>
#include <mutex>

#include "tests/clr_standin/journal_text.h"

#ifndef KESTRANE_STANDIN_BUILD_PATH
#error "KESTRANE_STANDIN_BUILD_PATH must name the built stand-in mscoree.dll"
#endif
#ifndef KESTRANE_STANDIN_SCRATCH_BUILD_PATH
#error "KESTRANE_STANDIN_SCRATCH_BUILD_PATH must name a scratch folder"
#endif

namespace kestrane {

std::wstring StandinPath() { return WindowsPath(KESTRANE_STANDIN_BUILD_PATH); }

bool IsStandin(HMODULE module) {
    if (module == nullptr) return false;
    using Marker = int (*)();
    // The detour through void (*)() keeps compilers from warning about a cast between unlike
    // function types, since GetProcAddress returns a generic FARPROC.
    auto marker =
        reinterpret_cast<Marker>(reinterpret_cast<void (*)()>(GetProcAddress(module, KESTRANE_STANDIN_MARKER_EXPORT)));
    return marker != nullptr && marker() == kStandinMarkerValue;
}

// The assertions here end only this function, not its caller, so a caller has to look at
// HasFatalFailure() before going on.
void LoadStandinByFullPath() {
    // Kept for the life of the process, as the module keeps its mscoree.
    static HMODULE standin = LoadLibraryW(StandinPath().c_str());
    ASSERT_NE(nullptr, standin) << "cannot load the stand-in: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
    ASSERT_TRUE(IsStandin(GetModuleHandleW(L"mscoree.dll"))) << "another mscoree.dll is loaded under that name";
}

// Returns an empty folder below the scratch root. If it cannot be created, the path is still
// returned and the test is marked failed without being stopped.
std::wstring ScratchFolder(const std::wstring& name) {
    const std::wstring scratch = WindowsPath(KESTRANE_STANDIN_SCRATCH_BUILD_PATH);
    // The result is ignored because the root usually exists already; CreateDirectoryW makes one
    // level only, so the parent of the root must be there.
    CreateDirectoryW(scratch.c_str(), nullptr);
    const std::wstring folder = scratch + L"\\" + name;
    RemoveFolder(folder);  // left by an aborted run
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        ADD_FAILURE() << "cannot create a scratch folder: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
    return folder;
}

// Deletes depth first, because RemoveDirectoryW takes only an empty folder. Failures are not
// reported, and a folder that does not exist is no error: the search fails and the final removal
// has no effect.
void RemoveFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this test the recursion would enter the folder itself and its parent. The
            // continue jumps to the loop condition, so FindNextFileW still advances.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search must be closed before the removal below, as an open search handle keeps the
        // folder in use.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// ---- journal

namespace {

// Splits at blanks outside quotes and braces.
std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    // Depth of open braces outside quotes; a blank splits only at depth 0. In args={1 "}" 2} the
    // quoted brace is not counted, so the whole text stays one token.
    int braces = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current.push_back(c);
            if (c == '\\' && i + 1 < text.size()) {
                current.push_back(text[++i]);
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '{') ++braces;
        if (c == '}') --braces;
        // Runs of blanks yield no empty tokens, because an empty current is dropped.
        if (c == ' ' && braces == 0) {
            if (!current.empty()) tokens.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty()) tokens.push_back(current);
    return tokens;
}

// Turns "clr Start a=1 -> 0x00000000" into source "clr", call "Start", fields {a: 1} and result
// "0x00000000". A line with fewer than two tokens keeps its full text and at most a source.
JournalLine ParseLine(const std::string& text) {
    JournalLine line;
    line.text = text;
    const std::vector<std::string> tokens = Tokens(text);
    if (tokens.size() < 2) {
        line.source = tokens.empty() ? "" : tokens[0];
        return line;
    }
    line.source = tokens[0];
    line.call = tokens[1];
    bool afterResult = false;
    for (size_t i = 2; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "->" && !afterResult) {
            afterResult = true;
            // Takes one token as the result; tokens after it are sorted into words and fields like
            // those before the arrow.
            if (i + 1 < tokens.size()) line.result = tokens[++i];
            continue;
        }
        const size_t equals = token.find('=');
        // A token that starts with a quote is a bare text even if it contains '=', as in "a=b".
        // Otherwise the first '=' separates key and value, so a value may contain more of them; a
        // repeated key keeps its last value.
        if (equals == std::string::npos || token[0] == '"') {
            line.words.push_back(token);
        } else {
            line.fields[token.substr(0, equals)] = token.substr(equals + 1);
        }
    }
    return line;
}

}  // namespace

// A missing key yields a readable placeholder instead of an empty string, so a failed comparison
// tells an absent field from an empty one.
std::string JournalLine::Field(const std::string& key) const {
    auto found = fields.find(key);
    return found == fields.end() ? std::string("(no " + key + ")") : found->second;
}

// GoogleTest finds this overload by argument-dependent lookup and shows the journal text in
// failure messages.
void PrintTo(const JournalLine& line, std::ostream* out) { *out << line.text; }

Journal::Journal(const std::wstring& folder) : path_(folder + L"\\journal.txt") {
    // Starts from an empty journal even if an earlier run left its file behind.
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(KESTRANE_STANDIN_JOURNAL_VARIABLE, path_.c_str());
}

Journal::~Journal() {
    // Passing null removes the variable; a value set before the constructor ran does not come
    // back, so two Journals must not overlap.
    SetEnvironmentVariableW(KESTRANE_STANDIN_JOURNAL_VARIABLE, nullptr);
    DeleteFileW(path_.c_str());
}

// Reads the file afresh, so the result is a snapshot that later calls do not extend. A missing
// file gives no lines, and a last line without a newline is still parsed.
std::vector<JournalLine> Journal::Lines() const {
    std::vector<JournalLine> lines;
    const std::string text = ReadTextFile(path_);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(ParseLine(text.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

std::vector<JournalLine> Journal::From(const std::string& source) const {
    std::vector<JournalLine> lines;
    for (const JournalLine& line : Lines()) {
        // "connect" matches every numbered Connect object, while "connect1" matches that one
        // alone.
        if (line.source == source || (source == "connect" && line.source.rfind("connect", 0) == 0))
            lines.push_back(line);
    }
    return lines;
}

// Gives the order of calls in a form easy to compare: hosting calls other than
// ExecuteInDefaultAppDomain are left out, and "connect2 OnConnection" becomes "connect
// OnConnection", so expectations do not depend on how many objects came before.
std::vector<std::string> Journal::Calls() const {
    std::vector<std::string> calls;
    for (const JournalLine& line : Lines()) {
        if (line.source == "clr" && line.call != "ICLRRuntimeHost.ExecuteInDefaultAppDomain") continue;
        const bool connect = line.source.rfind("connect", 0) == 0;
        calls.push_back((connect ? std::string("connect") : line.source) + " " + line.call);
    }
    return calls;
}

// ---- environment

ScopedVariable::ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    // GetEnvironmentVariableW returns 0 for an unset or empty variable and the needed size when
    // the buffer is too small, so only a length strictly between these bounds means that the text
    // was copied.
    if (length > 0 && length < std::size(buffer)) previous_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(name, value.c_str());
}

// With no previous value the null pointer deletes the variable instead of leaving it empty.
ScopedVariable::~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }

Scenario::Scenario(const wchar_t* name, std::optional<HRESULT> code, const std::wstring& text)
    : name_(KESTRANE_STANDIN_SCENARIO_VARIABLE, name) {
    if (code) {
        wchar_t digits[16];
        // The cast to unsigned long prints the bit pattern of a negative HRESULT: E_FAIL becomes
        // 80004005.
        std::swprintf(digits, std::size(digits), L"%08lX", static_cast<unsigned long>(*code));
        code_ = std::make_unique<ScopedVariable>(KESTRANE_STANDIN_CODE_VARIABLE, digits);
    }
    // An omitted code or an empty text leaves its variable as it was, so a value set by an
    // enclosing scope still applies.
    if (!text.empty()) text_ = std::make_unique<ScopedVariable>(KESTRANE_STANDIN_TEXT_VARIABLE, text);
}

// ---- spellings

std::string Ptr(const void* pointer) { return journal_text::Pointer(pointer); }

std::string Hex(HRESULT hr) { return CodeText(hr); }

std::string GuidString(REFGUID guid) { return journal_text::Guid(guid); }

std::string QuotedText(const std::wstring& text) { return journal_text::Quoted(text); }

// For messages only, as it loses text: each UTF-16 unit beyond ASCII becomes '?', so a surrogate
// pair gives two.
std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

// Reverses the journal's pointer spelling: "@00001A2B" gives 0x1A2B. Text without the leading '@'
// gives null, just as "@null" does.
const void* PointerIn(const std::string& value) {
    if (value.size() < 2 || value[0] != '@' || value == "@null") return nullptr;
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(std::strtoull(value.c_str() + 1, nullptr, 16)));
}

// Converts an address passed as quoted hexadecimal text into the journal's pointer spelling, so
// the two can be compared as strings. The format is strict: "1a2b" is accepted, while a leading
// zero, capital digits or a 0x prefix are malformed. The malformed text starts with '(' and so
// cannot equal a pointer that starts with '@'.
std::string AddressArgument(const std::string& quotedArgument) {
    const std::string malformed = "(malformed " + quotedArgument + ")";
    if (quotedArgument.size() < 3 || quotedArgument.front() != '"' || quotedArgument.back() != '"') return malformed;
    const std::string digits = quotedArgument.substr(1, quotedArgument.size() - 2);
    // The first check also rejects a plain "0", so a null address never passes; the length limit
    // keeps the number within pointer width.
    if (digits[0] == '0' || digits.size() > 2 * sizeof(void*)) return malformed;
    for (char c : digits) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return malformed;
    }
    return Ptr(reinterpret_cast<const void*>(static_cast<uintptr_t>(std::strtoull(digits.c_str(), nullptr, 16))));
}

// ---- files

void WriteTextFile(const std::wstring& path, const std::string& text) {
    // CREATE_ALWAYS replaces an existing file, and the bytes are written as given, without newline
    // translation.
    UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, file.get()) << "cannot write " << Narrow(path);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(text.size(), written);
}

std::string ReadTextFile(const std::wstring& path) {
    // Sharing read, write and delete lets the file be read while another handle is still open for
    // writing to it.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string text;
    // A file that cannot be opened reads as empty; callers cannot tell the two apart.
    if (file.get() == INVALID_HANDLE_VALUE) return text;
    char buffer[8192];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

// The header has to be the first line. An empty list writes a valid assembly that contains no
// types.
void WriteStandinAssembly(const std::wstring& path, const std::vector<std::string>& typeLines) {
    std::string text = KESTRANE_STANDIN_ASSEMBLY_HEADER "\n";
    for (const std::string& line : typeLines) text += line + "\n";
    WriteTextFile(path, text);
}

// ---- processes

ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& currentFolder, DWORD timeoutMs) {
    // A result returned early, because the output file or the process could not be created, keeps
    // its initial values.
    ProcessResult result;
    // The child writes into a file, read once it has ended: no pipe to keep drained.
    static int counter = 0;
    wchar_t tempFolder[MAX_PATH];
    GetTempPathW(MAX_PATH, tempFolder);
    // Process id and counter together keep parallel test processes and repeated runs within one
    // process from sharing an output file.
    const std::wstring outputPath = std::wstring(tempFolder) + L"kestrane-standin-output-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
                                    L".txt";
    // The handle must be inheritable, and CreateProcessW must be told to inherit handles, or the
    // child could not use it as its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    {
        UniqueHandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.get() == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot create the output file: " << CodeText(HRESULT_FROM_WIN32(GetLastError()));
            return result;
        }
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        PROCESS_INFORMATION created = {};
        // CreateProcessW may write into the command line it is given, so it gets a modifiable
        // copy.
        std::wstring line = commandLine;
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &created)) {
            ADD_FAILURE() << "cannot start " << Narrow(commandLine) << ": "
                          << CodeText(HRESULT_FROM_WIN32(GetLastError()));
            return result;
        }
        UniqueHandle process(created.hProcess);
        UniqueHandle thread(created.hThread);
        if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.get(), 1);
            // TerminateProcess returns before the process is gone; waiting here lets the exit code
            // below be the 1 passed to it instead of STILL_ACTIVE.
            WaitForSingleObject(process.get(), 5000);
            ADD_FAILURE() << Narrow(commandLine) << " did not end within " << timeoutMs << " ms";
        } else {
            result.finished = true;
        }
        GetExitCodeProcess(process.get(), &result.exitCode);
    }
    // Read after the inner block has ended and its handles are closed; the output handle does not
    // share deletion, so while it was open the file could not be deleted.
    result.output = ReadTextFile(outputPath);
    DeleteFileW(outputPath.c_str());
    return result;
}

// ---- Office's objects

HRESULT FakeOfficeObject::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Both interfaces are answered with the same IDispatch pointer, which keeps the object's COM
    // identity stable.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT FakeOfficeObject::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

// Knows a single member, "Name" in any case, with id 1; Invoke accepts that id alone and only for
// a property read.
HRESULT FakeOfficeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (names == nullptr || ids == nullptr || count != 1) return E_INVALIDARG;
    if (_wcsicmp(names[0], L"Name") != 0) {
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    ids[0] = 1;
    return S_OK;
}

HRESULT FakeOfficeObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) {
    if (id != 1 || (flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    result->vt = VT_BSTR;
    // The new string belongs to the caller, who frees it by clearing the VARIANT.
    result->bstrVal = SysAllocString(name_.c_str());
    return S_OK;
}

// ---- task memory

namespace {

// COM calls these methods around each operation of the task allocator. All of them hand sizes and
// pointers through unchanged, so allocation behaves as without the spy; PreFree alone also
// records.
class FreeSpy final : public IMallocSpy {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IMallocSpy)) return E_NOINTERFACE;
        *ppv = static_cast<IMallocSpy*>(this);
        AddRef();
        return S_OK;
    }
    // Lives as long as the process; COM's references do not decide its life.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override { return pActual; }
    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL) override {
        // Frees may come from other threads while a test is counting, so the list is touched only
        // under the mutex.
        std::lock_guard lock(mutex_);
        // Freeing null releases nothing and is not recorded. The vector grows on the C++ heap, not
        // through CoTaskMemAlloc, so recording does not call the spy again.
        if (pRequest != nullptr) frees_.push_back(pRequest);
        return pRequest;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL) override {
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    size_t Count() const {
        std::lock_guard lock(mutex_);
        return frees_.size();
    }
    // Counts from index since because the allocator reuses addresses: with frees A, B, A and since
    // = 2 the result for A is 1, leaving out the free of an earlier block at that address.
    int FreesOf(const void* pointer, size_t since) const {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (size_t i = since; i < frees_.size(); ++i) count += frees_[i] == pointer;
        return count;
    }

private:
    mutable std::mutex mutex_;
    // Entries are only appended, never removed, so a count taken earlier stays valid as a start
    // index. The pointers are compared, never dereferenced.
    std::vector<const void*> frees_;
};

FreeSpy g_freeSpy;
// Must follow g_freeSpy, as objects of one source file are initialized in order of definition. COM
// accepts one spy at a time, so registration can fail; without it no frees are recorded and a
// count of 0 proves nothing, which is why Registered() exists.
const bool g_freeSpyRegistered = SUCCEEDED(CoRegisterMallocSpy(&g_freeSpy));

}  // namespace

TaskMemoryWatch::TaskMemoryWatch() : start_(g_freeSpy.Count()) {}

bool TaskMemoryWatch::Registered() const { return g_freeSpyRegistered; }

int TaskMemoryWatch::FreesOf(const void* pointer) const { return g_freeSpy.FreesOf(pointer, start_); }

// ---- the fixture

void StandinTest::SetUp() {
    LoadStandinByFullPath();
    if (HasFatalFailure()) return;
    ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    // Needs the module's folder, which exists only once the base SetUp has succeeded.
    journal_ = std::make_unique<Journal>(copy().Folder());
    InstallAssembly({"KestraneDOCX.Connect"});
}

void StandinTest::TearDown() {
    if (journal_) {
        for (const JournalLine& fault : journal_->From("fault")) ADD_FAILURE() << fault.text;
    }
    // Its file lies in the module's folder, which goes next.
    journal_.reset();
    ModuleTest::TearDown();
}

// Overwrites the file, so a test can replace the default assembly from SetUp with its own list of
// types.
void StandinTest::InstallAssembly(const std::vector<std::string>& typeLines) const {
    WriteStandinAssembly(copy().AssemblyPath(kWord), typeLines);
}

// Here from counts all journal lines, not just those of Connect objects; take it from the size of
// Lines() before the step under test. A value past the end gives an empty list.
std::vector<std::string> StandinTest::ConnectCallsSince(size_t from) const {
    std::vector<std::string> calls;
    const std::vector<JournalLine> lines = journal_->Lines();
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].source.rfind("connect", 0) == 0) calls.push_back("connect " + lines[i].call);
    }
    return calls;
}

}  // namespace kestrane
