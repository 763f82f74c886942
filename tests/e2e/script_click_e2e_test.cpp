// A script host as the add-in's client: the system's cscript of this
// process's bitness creates the host's add-in (Kestrane.DOCXCOM.Addin) by its ProgId and clicks
// two of the working add-in's callbacks with a text. The script gets the
// callback's return value, and a callback's exception reaches the script's
// error object with the exception's code and message. The module runs in
// the script host's process, not in this one.

#include <fstream>
#include <string>

#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_text.h"
#include "hosts/host_table.h"
#include "platform/unique_hkey.h"
#include "tests/e2e/installation.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/unique_handle.h"

#ifndef KESTRANE_E2E_SCRIPTS
#error "KESTRANE_E2E_SCRIPTS must name the folder of the client scripts"
#endif

namespace kestrane {

namespace {

const char* const kText = "hello from the script";

struct ScriptClient {
    const char* name;
    const char* script;
    const char* echoFlags;   // how the language invokes a call whose result it uses
    const char* throwFlags;  // and one whose result it drops
};

void PrintTo(const ScriptClient& client, std::ostream* out) { *out << client.name; }

const ScriptClient kClients[] = {
    {"JScript", "click_callbacks.js", "0x0003", "0x0001"},
    {"VBScript", "click_callbacks.vbs", "0x0003", "0x0001"},
};

// The host's class registered for `module` below HKEY_LOCAL_MACHINE\Software\Classes
// in this process's own registry view, where Wine's class lookup reads it;
// removed again at destruction.
class ClassRegistration {
public:
    explicit ClassRegistration(const std::wstring& module) {
        const std::wstring clsid = L"CLSID\\" + GuidToString(kInstalledHost.clsid);
        Put(clsid, nullptr, kInstalledHost.friendlyName);
        Put(clsid + L"\\InprocServer32", nullptr, module);
        Put(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        Put(clsid + L"\\ProgID", nullptr, kInstalledHost.progId);
        Put(kInstalledHost.progId, nullptr, kInstalledHost.friendlyName);
        Put(std::wstring(kInstalledHost.progId) + L"\\CLSID", nullptr, GuidToString(kInstalledHost.clsid));
    }
    ~ClassRegistration() {
        UniqueHKey classes;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_ALL_ACCESS | kOwnView, classes.put()) !=
            ERROR_SUCCESS)
            return;
        RegDeleteTreeW(classes.get(), (L"CLSID\\" + GuidToString(kInstalledHost.clsid)).c_str());
        RegDeleteTreeW(classes.get(), kInstalledHost.progId);
    }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

private:
    static constexpr REGSAM kOwnView = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;

    static void Put(const std::wstring& subKey, const wchar_t* name, const std::wstring& text) {
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + subKey).c_str(), 0,
                                                 nullptr, 0, KEY_WRITE | kOwnView, nullptr, key.put(), nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }
};

struct ScriptRun {
    DWORD exitCode = 0xFFFFFFFFu;
    std::vector<std::string> lines;
};

// Runs "<system folder>\cscript.exe //nologo <script> <ProgId> <text>" with
// its output in `outputFile`, for a minute at most. A 32-bit process reaches
// the 32-bit script host through the same folder name.
ScriptRun RunScript(const std::filesystem::path& script, const std::filesystem::path& outputFile) {
    ScriptRun run;
    wchar_t systemFolder[MAX_PATH] = {};
    EXPECT_NE(0u, GetSystemDirectoryW(systemFolder, MAX_PATH));
    std::wstring commandLine = L"\"" + std::wstring(systemFolder) + L"\\cscript.exe\" //nologo \"" + script.wstring() +
                               L"\" " + kInstalledHost.progId + L" \"" + FromUtf8(kText) + L"\"";
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    UniqueHandle output(CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (output.get() == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create the script's output file";
        return run;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION created = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &created)) {
        ADD_FAILURE() << "cannot start cscript: error " << GetLastError();
        return run;
    }
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 10000);
        ADD_FAILURE() << "the script host did not end within a minute";
    }
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &run.exitCode));

    std::ifstream text(outputFile);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.lines.push_back(line);
    }
    return run;
}

// "Invoke dispid=<id> flags=<flags>", whatever the identifier.
::testing::AssertionResult IsInvokeWithFlags(const std::string& detail, const char* flags) {
    const std::string ending = std::string(" flags=") + flags;
    if (detail.rfind("Invoke dispid=", 0) == 0 && detail.size() > ending.size() &&
        detail.compare(detail.size() - ending.size(), ending.size(), ending) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << detail << "\" is no Invoke with flags " << flags;
}

class ScriptClickTest : public InstallationTest, public ::testing::WithParamInterface<ScriptClient> {};

TEST_P(ScriptClickTest, ScriptGetsTheReturnValueAndTheExceptionInItsErrorObject) {
    const ScriptClient& client = GetParam();
    LayOut(AddinOf("Working"));
    if (IsSkipped() || HasFatalFailure()) return;
    ClassRegistration registration(ModulePath().wstring());
    if (HasFatalFailure()) return;

    const std::string refusal = std::string("the end-to-end callback refuses ") + kText;
    const ScriptRun run = RunScript(BuildFile(KESTRANE_E2E_SCRIPTS) / client.script, Folder() / "script output.txt");
    EXPECT_EQ(0u, run.exitCode);
    const std::vector<std::string> expectedLines = {
        std::string("OnE2EEcho returned: echo: ") + kText,
        "OnE2EThrow failed: 0x80131509 " + refusal,  // InvalidOperationException's HResult
    };
    EXPECT_EQ(expectedLines, run.lines);
    EXPECT_EQ((std::vector<std::string>{"constructed", std::string("OnE2EEcho ") + kText,
                                        std::string("OnE2EThrow ") + kText}),
              Journal());

    const std::vector<std::string> steps = {
        "INFO dll_get_class_object",
        "INFO class_factory_create_instance",
        "INFO shim_ctor",
        "INFO managed_load_start",
        "INFO managed_load_paths",
        "SUCCESS managed_load_complete",
        "INFO idispatch_getids",
        "INFO idispatch_invoke",
        "INFO idispatch_getids",
        "INFO idispatch_invoke",
        "ERROR idispatch_invoke",
    };
    EXPECT_EQ(steps, Steps());
    const std::vector<diag::TraceLine> trace = Trace();
    ASSERT_EQ(steps.size(), trace.size());
    EXPECT_EQ("OnE2EEcho", trace[6].detail);
    EXPECT_TRUE(IsInvokeWithFlags(trace[7].detail, client.echoFlags));
    EXPECT_EQ("OnE2EThrow", trace[8].detail);
    EXPECT_TRUE(IsInvokeWithFlags(trace[9].detail, client.throwFlags));
    EXPECT_EQ(trace[9].detail + " :: " + refusal, trace[10].detail);
    EXPECT_EQ(DISP_E_EXCEPTION, trace[10].hr);

    // The script host of this program's bitness ran the module from the installation.
    EXPECT_EQ(ModulePath().wstring(), GetString(GetNativeTraceSubKey(kInstalledHost), L"NativeShimModulePath"));
    EXPECT_EQ(sizeof(void*) == 8 ? std::wstring(L"x64") : std::wstring(L"x86"),
              GetString(GetNativeTraceSubKey(kInstalledHost), L"ProcessBitness"));
}

INSTANTIATE_TEST_SUITE_P(Mono, ScriptClickTest, ::testing::ValuesIn(kClients),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
