#pragma once
// What the tests against the stand-in mscoree.dll share: loading it and
// telling it apart, the journal it writes, the scenario environment, a stand-in
// "assembly" beside the module, child processes with bounded waits, Office's
// own objects, and a watch on task-memory frees. Nothing of the module's
// sources is used.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox_support.h"
#include "tests/clr_standin/standin_protocol.h"

namespace kestrane {

// The stand-in as built.
std::wstring StandinPath();
// True when `module` is the stand-in: it has the export only the stand-in has.
bool IsStandin(HMODULE module);
// The stand-in loaded by its full path, so that the module's later load of
// mscoree.dll from the system folder gets it back; fails the test otherwise.
void LoadStandinByFullPath();
// A fresh folder for one test below the build's scratch folder.
std::wstring ScratchFolder(const std::wstring& name);
void RemoveFolder(const std::wstring& folder);

// One journal line: "<source> <call> key=value ... -> <result> key=value ... word".
struct JournalLine {
    std::string text;
    std::string source;
    std::string call;
    std::map<std::string, std::string> fields;  // before and after the result
    std::string result;                         // the token after "->", "" when none
    std::vector<std::string> words;             // tokens after the result without "="
    std::string Field(const std::string& key) const;
    bool Has(const std::string& key) const { return fields.count(key) != 0; }
};
void PrintTo(const JournalLine& line, std::ostream* out);

// The journal of one test: a fresh file, named to the stand-in through the
// environment (which child processes inherit) until destruction.
class Journal {
public:
    explicit Journal(const std::wstring& folder);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    std::vector<JournalLine> Lines() const;
    // The lines of one source ("clr", "helper", "fault") or of the Connect objects ("connect").
    std::vector<JournalLine> From(const std::string& source) const;
    // "source call" of every line but the hosting objects' own ("connect" for
    // every Connect object), for comparing sequences.
    std::vector<std::string> Calls() const;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// An environment variable set for a scope and restored afterwards.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> previous_;
};

// A scenario of the stand-in for a scope, with its code and text where given.
class Scenario {
public:
    explicit Scenario(const wchar_t* name, std::optional<HRESULT> code = std::nullopt, const std::wstring& text = L"");

private:
    ScopedVariable name_;
    std::unique_ptr<ScopedVariable> code_;
    std::unique_ptr<ScopedVariable> text_;
};

// The journal's spelling of a pointer and of a code.
std::string Ptr(const void* pointer);
std::string Hex(HRESULT hr);
std::string GuidString(REFGUID guid);
// The journal's spelling of a text: quoted, with \\, \", \0 and \uXXXX escapes.
std::string QuotedText(const std::wstring& text);
std::string Narrow(const std::wstring& text);

// A stand-in assembly file: the header line, then one line per type.
void WriteStandinAssembly(const std::wstring& path, const std::vector<std::string>& typeLines);
void WriteTextFile(const std::wstring& path, const std::string& text);
std::string ReadTextFile(const std::wstring& path);

// A program run to its end, bounded by `timeoutMs`: its exit code and what it wrote to stdout and stderr.
struct ProcessResult {
    bool finished = false;
    DWORD exitCode = 0;
    std::string output;
};
ProcessResult RunProcess(const std::wstring& commandLine, const std::wstring& currentFolder = L"",
                         DWORD timeoutMs = 60000);

// One of Office's objects (the application, the COMAddIn): IDispatch with a
// Name property, counting its references.
class FakeOfficeObject final : public IDispatch {
public:
    explicit FakeOfficeObject(const wchar_t* name) : name_(name) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override;
    // References beyond the one its owner holds.
    LONG References() const { return refs_ - 1; }
    const std::wstring& Name() const { return name_; }

private:
    std::wstring name_;
    LONG refs_ = 1;
};

// The CoTaskMemFree calls of the process from its construction on, seen
// through COM's malloc spy (registered once per process and kept, since COM
// holds on to a spy while blocks allocated under it live).
class TaskMemoryWatch {
public:
    TaskMemoryWatch();
    bool Registered() const;
    // How often the block at `pointer` was freed since construction.
    int FreesOf(const void* pointer) const;

private:
    size_t start_;
};
// The pointer a journal value "@XXXX..." names (what follows the digits, such
// as a quoted text, is not read), null for "@null" or anything else.
const void* PointerIn(const std::string& value);
// The address that a quoted helper argument names, in the journal's spelling,
// if it is written as the helper parses it: lowercase hexadecimal digits
// without prefix or padding; "(malformed ...)" otherwise.
std::string AddressArgument(const std::string& quotedArgument);

// A module copy with a stand-in assembly for Word beside it, loaded for one
// test with diagnostics on, the stand-in loaded first, and a fresh journal;
// at the end no fault may be in the journal.
class StandinTest : public ModuleTest {
protected:
    void SetUp() override;
    void TearDown() override;
    const Journal& journal() const { return *journal_; }
    // Replaces Word's assembly with one that lists these types.
    void InstallAssembly(const std::vector<std::string>& typeLines) const;
    // The Connect lines of the journal ("connect face.Call") that came after `from` lines.
    std::vector<std::string> ConnectCallsSince(size_t from) const;

private:
    std::unique_ptr<Journal> journal_;
};

}  // namespace kestrane
