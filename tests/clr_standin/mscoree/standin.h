#pragma once
// The stand-in mscoree.dll's own pieces: the journal, the scenario a test
// picked, the hosting objects, the native play of Kestrane.Activation.dll and
// the Connect object it hands out.

#include <string>
#include <string_view>

#include <corerror.h>

#include "platform/clr/clr_hosting.h"
#include "platform/managed_runtime.h"
#include "tests/blackbox/addin_interfaces.h"
#include "tests/clr_standin/standin_protocol.h"

namespace kestrane::standin {

// ---- journal.cpp: one line per call, appended to the test's file.

void Journal(const std::string& line);
void Fault(const std::string& what);

std::string Pointer(const void* pointer);
std::string Code(HRESULT hr);
std::string Hex32(unsigned long value);
std::string GuidText(REFGUID guid);
// A quoted text of `length` characters, embedded NULs included.
std::string Quoted(const wchar_t* text, size_t length);
std::string Quoted(const wchar_t* text);  // up to its NUL; null gives "@null"
std::string Utf8(std::wstring_view text);
// A VARIANT as it arrived: its type, and its value or what it points to.
std::string VariantText(const VARIANT& value);

// ---- scenario.cpp: what the test asked for, read on every call.

enum class Scenario {
#define KESTRANE_STANDIN_ENUM(name, text) name,
    KESTRANE_STANDIN_SCENARIOS(KESTRANE_STANDIN_ENUM)
#undef KESTRANE_STANDIN_ENUM
};

Scenario CurrentScenario();
// The scenario's code, or `fallback` when the test gave none.
HRESULT ScenarioCode(HRESULT fallback);
std::wstring ScenarioText(const wchar_t* fallback);
// True with the code when the test scripted a result for `method`.
bool ScriptedResult(const char* method, HRESULT& result);
std::wstring RibbonXml();
std::wstring Environment(const wchar_t* name);

// ---- hosting objects.

// The process's one ICLRMetaHost, with a reference added for the caller.
ICLRMetaHost* NewMetaHostReference();
ICLRRuntimeInfo* NewRuntimeInfoReference();
ICLRRuntimeHost* NewRuntimeHostReference();

// ---- activation_helper.cpp: Kestrane.Activation.ManagedActivation played natively.

// What ExecuteInDefaultAppDomain hands to the helper's static int M(string).
int32_t Activate(const wchar_t* recordAddress);
int32_t ReleaseHandle(const wchar_t* handleAddress);

// ---- standin_assembly.cpp: a test's "assembly" file, loaded and searched as the runtime would.

struct ConnectBehaviour {
    bool constructorThrows = false;
    bool refusesExtensibility = false;
    bool refusesRibbon = false;
    bool refusesDispatch = false;
};

// The runtime's error for an operation on the assembly: its code and its text.
struct ManagedError {
    HRESULT code = S_OK;
    std::wstring text;
    bool raised() const { return code != S_OK; }
};

// Assembly.LoadFrom: the file's listed types, or a BadImageFormatException.
struct StandinAssembly {
    std::wstring path;
    std::string contents;
};
ManagedError LoadStandinAssembly(const std::wstring& path, StandinAssembly& assembly);
// Assembly.GetType(name, throwOnError: true, ignoreCase: false).
ManagedError FindStandinType(const StandinAssembly& assembly, const std::wstring& typeName,
                             ConnectBehaviour& behaviour);

// ---- connect.cpp: the native Connect object.

class Connect;
// Activator.CreateInstance: a new Connect (its number in the journal), or null when out of memory.
Connect* NewConnect(const ConnectBehaviour& behaviour, int& number);
// Marshal.GetIUnknownForObject: the Connect's IUnknown with one reference for the caller.
IUnknown* UnknownFor(Connect* connect);
int NumberOf(const Connect* connect);

}  // namespace kestrane::standin
