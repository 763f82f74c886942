// `smoke`: Office's calls played against a scripted fake COM server, and
// against the Kestrane module itself where this build has one.

#include <algorithm>
#include <functional>

#include "diagnostics/trace_keys.h"
#include "platform/module_loader.h"
#include "tests/support/wine_runtime.h"
#include "tests/tools/diag_fixture.h"
#include "tests/tools/fake_server.h"
#include "tests/tools/module_images.h"

namespace kestrane {

namespace {

const std::vector<std::string> kOfficeCalls = {
    "load module",
    "DllGetClassObject",
    "IClassFactory::CreateInstance",
    "IClassFactory::Release",
    "IDTExtensibility2::OnConnection",
    "IDTExtensibility2::OnAddInsUpdate",
    "IDTExtensibility2::OnStartupComplete",
    "QueryInterface(IRibbonExtensibility)",
    "IRibbonExtensibility::GetCustomUI",
    "IDispatch::GetIDsOfNames",
    "IRibbonExtensibility::Release",
    "IDTExtensibility2::OnBeginShutdown",
    "IDTExtensibility2::OnDisconnection",
    "IDTExtensibility2::Release (final)",
    "DllCanUnloadNow",
};
const std::string kServerCalls =
    "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI GetIDsOfNames "
    "OnBeginShutdown OnDisconnection DllCanUnloadNow";

const JsonNode& Call(const JsonNode& calls, const std::string& name) {
    for (const auto& call : calls.items)
        if (call["call"].text == name) return call;
    ADD_FAILURE() << "no call " << name;
    return calls[calls.items.size()];
}

std::vector<std::string> FailedCalls(const JsonNode& calls) {
    std::vector<std::string> failed;
    for (const auto& call : calls.items)
        if (call["failed"].flag) failed.push_back(call["call"].text);
    return failed;
}

class SmokeTest : public DiagTest {
protected:
    void SetUp() override {
        DiagTest::SetUp();
        std::string error;
        server_ = LoadModule(FromUtf8(FakeServerPath()), error);
        ASSERT_TRUE(server_) << error;
        reset_ = Export<FakeServerResetFunction>("FakeServerReset");
        fail_ = Export<FakeServerFailFunction>("FakeServerFail");
        refuseRibbon_ = Export<FakeServerFlagFunction>("FakeServerRefuseRibbon");
        leak_ = Export<FakeServerFlagFunction>("FakeServerLeakReference");
        log_ = Export<FakeServerCallLogFunction>("FakeServerCallLog");
        ASSERT_TRUE(reset_ && fail_ && refuseRibbon_ && leak_ && log_);
        reset_();
    }
    void TearDown() override {
        if (reset_) reset_();
        DiagTest::TearDown();
    }

    template <typename Function>
    Function Export(const char* name) {
        return reinterpret_cast<Function>(GetExport(server_, name));
    }
    DiagRun Smoke(std::vector<std::string> args) {
        const std::string before = DumpRegistry();
        args.insert(args.begin(), "smoke");
        DiagRun run = RunDiagCommand(args);
        EXPECT_EQ(before, DumpRegistry()) << "smoke or the fake server wrote to the registry";
        return run;
    }

    UniqueModule server_;
    FakeServerResetFunction reset_ = nullptr;
    FakeServerFailFunction fail_ = nullptr;
    FakeServerFlagFunction refuseRibbon_ = nullptr;
    FakeServerFlagFunction leak_ = nullptr;
    FakeServerCallLogFunction log_ = nullptr;
};
KESTRANE_DIAG_BACKENDS(SmokeTest);

TEST_P(SmokeTest, PlaysOfficesCallsInOrderAndReleasesEverything) {
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ(kServerCalls, log_());
    EXPECT_NE(std::string::npos, run.out.find("result: every call succeeded")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("11 characters of ribbon XML"));
    EXPECT_NE(std::string::npos, run.out.find("OnKestraneButton is DISPID 7"));
    EXPECT_NE(std::string::npos, run.out.find("trace: diagnostics are off for DOCX"));

    reset_();
    JsonNode result = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}));
    EXPECT_FALSE(result["failed"].flag);
    EXPECT_EQ(FakeServerPath(), result["dll"].text);
    std::vector<std::string> calls;
    for (const auto& call : result["calls"].items) {
        calls.push_back(call["call"].text);
        EXPECT_FALSE(call["failed"].flag) << call["call"].text;
        EXPECT_GE(call["milliseconds"].number, 0.0);
        if (!call["hresult"].IsNull()) {
            EXPECT_EQ("S_OK", call["hresultName"].text) << call["call"].text;
        }
    }
    EXPECT_EQ(kOfficeCalls, calls);
    EXPECT_EQ("reference count now 0", Call(result["calls"], "IDTExtensibility2::Release (final)")["note"].text);
    EXPECT_EQ("0x00000000", Call(result["calls"], "DllCanUnloadNow")["hresult"].text);
}

TEST_P(SmokeTest, AFailedCallIsNamedAndTheRestStillRuns) {
    struct Case {
        const char* serverCall;
        HRESULT hr;
        const char* call;
        const char* name;
    };
    const Case cases[] = {
        {"OnConnection", E_FAIL, "IDTExtensibility2::OnConnection", "E_FAIL"},
        {"OnStartupComplete", DISP_E_EXCEPTION, "IDTExtensibility2::OnStartupComplete", "DISP_E_EXCEPTION"},
        {"GetCustomUI", E_OUTOFMEMORY, "IRibbonExtensibility::GetCustomUI", "E_OUTOFMEMORY"},
        {"OnDisconnection", static_cast<HRESULT>(0x80131700), "IDTExtensibility2::OnDisconnection",
         "CLR_E_SHIM_RUNTIMELOAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverCall);
        reset_();
        fail_(c.serverCall, c.hr);
        DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath(), "--json"});
        EXPECT_EQ(1, run.code);
        JsonNode result = HostEntry(run);
        EXPECT_TRUE(result["failed"].flag);
        EXPECT_EQ(std::vector<std::string>{c.call}, FailedCalls(result["calls"]));
        EXPECT_EQ(c.name, Call(result["calls"], c.call)["hresultName"].text);
        EXPECT_EQ(kServerCalls, log_());
    }
    reset_();
    fail_("OnConnection", E_FAIL);
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_NE(std::string::npos, run.out.find("0x80004005 E_FAIL")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("result: 1 call(s) failed"));
}

TEST_P(SmokeTest, WhatIsMissingIsSkippedAndCounted) {
    struct Case {
        const char* label;
        std::function<void()> script;
        std::vector<std::string> args;
        std::vector<std::string> failed;
        const char* serverCalls;
    };
    const Case cases[] = {
        {"no object",
         [&] { fail_("CreateInstance", E_OUTOFMEMORY); },
         {"DOCX"},
         {"IClassFactory::CreateInstance"},
         "DllGetClassObject CreateInstance DllCanUnloadNow"},
        {"class not served", [] {}, {"XLSX"}, {"DllGetClassObject"}, "DllGetClassObject"},
        {"no ribbon interface",
         [&] { refuseRibbon_(); },
         {"DOCX"},
         {"QueryInterface(IRibbonExtensibility)"},
         "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete OnBeginShutdown "
         "OnDisconnection DllCanUnloadNow"},
        {"unknown callback",
         [] {},
         {"DOCX", "--callback", "OnMissing"},
         {"IDispatch::GetIDsOfNames"},
         kServerCalls.c_str()},
        {"leaked reference",
         [&] { leak_(); },
         {"DOCX"},
         {"IDTExtensibility2::Release (final)", "DllCanUnloadNow"},
         kServerCalls.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reset_();
        c.script();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dll", FakeServerPath(), "--json"});
        DiagRun run = Smoke(args);
        EXPECT_EQ(1, run.code);
        JsonNode result = HostEntry(run);
        EXPECT_EQ(c.failed, FailedCalls(result["calls"]));
        EXPECT_EQ(c.serverCalls, std::string(log_()));
    }
    reset_();
    refuseRibbon_();
    JsonNode calls = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}))["calls"];
    EXPECT_TRUE(Call(calls, "IRibbonExtensibility::GetCustomUI")["skipped"].flag);
    EXPECT_EQ("E_NOINTERFACE", Call(calls, "QueryInterface(IRibbonExtensibility)")["hresultName"].text);
    reset_();
    leak_();
    calls = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}))["calls"];
    EXPECT_EQ("reference count now 1: the object leaks",
              Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
    EXPECT_EQ("S_FALSE", Call(calls, "DllCanUnloadNow")["hresultName"].text);
}

TEST_P(SmokeTest, ClickInvokesTheCallbackAsAButtonsOnAction) {
    struct Case {
        const char* label;
        std::function<void()> script;
        std::vector<std::string> args;
        const char* invoke;  // its code's name, or "skipped"
        const char* note;
        const char* serverCalls;
    };
    const char* const withInvoke =
        "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI GetIDsOfNames "
        "Invoke OnBeginShutdown OnDisconnection DllCanUnloadNow";
    const Case cases[] = {
        {"clicked", [] {}, {"DOCX", "--click"}, "S_OK", "OnKestraneButton clicked", withInvoke},
        {"callback throws",
         [&] { fail_("Invoke", DISP_E_EXCEPTION); },
         {"DOCX", "--click"},
         "DISP_E_EXCEPTION",
         "OnKestraneButton failed: the fake callback threw",
         withInvoke},
        {"unknown callback",
         [] {},
         {"DOCX", "--callback", "OnMissing", "--click"},
         "skipped",
         "the callback is not known",
         kServerCalls.c_str()},
        {"no ribbon interface",
         [&] { refuseRibbon_(); },
         {"DOCX", "--click"},
         "skipped",
         "no ribbon interface",
         "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete OnBeginShutdown "
         "OnDisconnection DllCanUnloadNow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reset_();
        c.script();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dll", FakeServerPath(), "--json"});
        DiagRun run = Smoke(args);
        JsonNode result = HostEntry(run);
        EXPECT_EQ(std::string(c.invoke) == "S_OK" ? 0 : 1, run.code) << run.out;
        EXPECT_EQ(c.serverCalls, std::string(log_()));
        std::vector<std::string> calls;
        for (const auto& call : result["calls"].items) calls.push_back(call["call"].text);
        const auto invoke = std::find(calls.begin(), calls.end(), "IDispatch::Invoke");
        ASSERT_NE(calls.end(), invoke);
        EXPECT_EQ("IDispatch::GetIDsOfNames", *(invoke - 1)) << "the click follows the callback's lookup";
        const JsonNode& step = Call(result["calls"], "IDispatch::Invoke");
        EXPECT_EQ(c.invoke, step["skipped"].flag ? std::string("skipped") : step["hresultName"].text);
        EXPECT_EQ(c.note, step["note"].text);
    }
}

TEST_P(SmokeTest, FilesThatCannotBePlayed) {
    ScratchFolder folder;
    WriteFile(folder.path() / "notes.dll", "not a module");
    DiagRun run = Smoke({"DOCX", "--dll", folder.File("absent.dll")});
    EXPECT_EQ(1, run.code);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos,
              run.err.find("kestrane-diag smoke: the COM server " + folder.File("absent.dll") + " does not exist"));

    JsonNode calls = HostEntry(Smoke({"DOCX", "--dll", folder.File("notes.dll"), "--json"}))["calls"];
    ASSERT_EQ(1u, calls.items.size());
    EXPECT_EQ("load module", calls[0]["call"].text);
    EXPECT_TRUE(calls[0]["failed"].flag);
    EXPECT_FALSE(calls[0]["note"].text.empty()) << "the loader's reason";

    run = Smoke({"DOCX", "--dll", NoExportsModulePath(), "--json"});
    EXPECT_EQ(1, run.code);
    calls = HostEntry(run)["calls"];
    ASSERT_EQ(2u, calls.items.size());
    EXPECT_EQ("the module does not export DllGetClassObject", calls[1]["note"].text);
}

#ifdef KESTRANE_MODULE_PATH
std::string ModulePath() {
#ifdef _WIN32
    // The build names it by its Linux path; Wine sees / as Z:.
    std::string path = std::string("Z:") + KESTRANE_MODULE_PATH;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
#else
    return KESTRANE_MODULE_PATH;
#endif
}

std::vector<std::string> TracedStages(const JsonNode& result, const char* status) {
    std::vector<std::string> stages;
    for (const auto& line : result["trace"]["lines"].items)
        if (line["status"].text == status) stages.push_back(line["stage"].text);
    return stages;
}

class KestraneModuleTest : public SmokeTest {
protected:
    void SetUp() override {
        SmokeTest::SetUp();
#ifndef _WIN32
        if (!FileBacked()) GTEST_SKIP() << "libKestrane.so keeps its own in-memory registry; only the file is shared";
#endif
        ASSERT_EQ(0, RunDiagCommand({"enable", "DOCX"}).code);
    }
};
KESTRANE_DIAG_BACKENDS(KestraneModuleTest);

TEST_P(KestraneModuleTest, WithoutItsAddinItSaysWhereLoadingStopped) {
    ScratchFolder install;
    const std::filesystem::path module = install.path() / std::filesystem::path(ModulePath()).filename();
    std::filesystem::copy_file(ModulePath(), module);

    DiagRun run =
        RunDiagCommand({"smoke", "DOCX", "--dll", install.File(module.filename().string().c_str()), "--json"});
    EXPECT_EQ(1, run.code);
    JsonNode result = HostEntry(run);
    const JsonNode& calls = result["calls"];
    EXPECT_EQ("S_OK", Call(calls, "DllGetClassObject")["hresultName"].text) << run.out;
    EXPECT_EQ("S_OK", Call(calls, "IClassFactory::CreateInstance")["hresultName"].text);
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
              Call(calls, "IDTExtensibility2::OnConnection")["hresultName"].text);
    EXPECT_EQ("reference count now 0", Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
    EXPECT_EQ("S_OK", Call(calls, "DllCanUnloadNow")["hresultName"].text);
    EXPECT_TRUE(result["diagnosticsOn"].flag);
    ASSERT_FALSE(result["trace"]["lines"].items.empty()) << run.out;
    EXPECT_EQ("dll_get_class_object", result["trace"]["lines"][0]["stage"].text);
    const auto errors = TracedStages(result, "ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("managed_load_missing_assembly", errors.front());

    JsonNode host = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0];
    EXPECT_EQ("failed", host["verdict"]["state"].text);
    EXPECT_EQ("managed_load_missing_assembly", host["latestStep"]["LastStage"].text);
}

#ifndef _WIN32
// On Linux a backslash is an ordinary character of a folder's name: the tool
// must join paths with "/" there, as the module does, or it looks for files
// that do not exist.
TEST_P(KestraneModuleTest, AFolderWithABackslashInItsNameIsAFolderLikeAnyOther) {
    ScratchFolder scratch;
    const std::filesystem::path install = scratch.path() / "Kestrane\\Add-ins";
    std::filesystem::create_directories(install);
    const std::filesystem::path module = install / std::filesystem::path(ModulePath()).filename();
    std::filesystem::copy_file(ModulePath(), module);

    DiagRun run = RunDiagCommand({"smoke", "DOCX", "--dll", module.string(), "--json"});
    JsonNode result = HostEntry(run);
    EXPECT_EQ("S_OK", Call(result["calls"], "DllGetClassObject")["hresultName"].text) << run.out;
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
              Call(result["calls"], "IDTExtensibility2::OnConnection")["hresultName"].text);
    const std::string expected = (install / "KestraneDOCXCOM.dll").string();
    EXPECT_EQ(expected, ToUtf8(*GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("ExpectedManagedAssemblyPath"))));

    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", module.string()}).code);
    JsonNode registration = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0]["registration"];
    EXPECT_EQ(expected, registration["managedAssembly"]["path"].text) << "the assembly is looked for beside the module";
    std::filesystem::copy_file(ModulePath(), install / "KestraneDOCXCOM.dll");
    registration = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0]["registration"];
    EXPECT_TRUE(registration["managedAssembly"]["exists"].flag);
    EXPECT_EQ(0, RunDiagCommand({"unregister", "DOCX"}).code);
}
#endif

#if defined(KESTRANE_SAMPLES_BUILT) && !defined(KESTRANE_SANITIZED)
// Under the sanitizers the module's own calls into a managed object's COM
// wrapper trip UBSan's vptr check, so this runs in plain builds only. Under
// Wine it runs twice: in the prefix with the Windows Mono runtime behind
// Wine's mscoree, where the sample add-in answers every call, and in the bare
// prefix, where Wine's mscoree has no runtime to start.
TEST_P(KestraneModuleTest, BesideTheSampleAddinItPlaysAWholeStart) {
    if (GivenTheBarePrefix()) {
        ASSERT_FALSE(WineMonoInstalled()) << "the bare prefix has a managed runtime";
    } else if (auto missing = MissingWineMono("kestrane_diag_tests (the sample add-in's whole start)")) {
        GTEST_SKIP() << *missing;
    }
    DiagRun run = RunDiagCommand({"smoke", "DOCX", "--dll", ModulePath(), "--json"});
    JsonNode result = HostEntry(run);
    const JsonNode& calls = result["calls"];
    if (GivenTheBarePrefix()) {
        // The runtime does not start, and the trace says so.
        EXPECT_EQ(1, run.code);
        EXPECT_EQ("0x80131700", Call(calls, "IDTExtensibility2::OnConnection")["hresult"].text) << run.out;
        const auto errors = TracedStages(result, "ERROR");
        ASSERT_FALSE(errors.empty()) << run.out;
        EXPECT_EQ("managed_load_exception", errors.front());
    } else {
        // Every answer comes from the sample add-in, the callback lookup included.
        EXPECT_EQ(std::vector<std::string>{}, FailedCalls(calls)) << run.out;
        EXPECT_EQ(0, run.code);
        EXPECT_EQ("0x00000000", Call(calls, "IDTExtensibility2::OnConnection")["hresult"].text);
        EXPECT_NE(std::string::npos,
                  Call(calls, "IRibbonExtensibility::GetCustomUI")["note"].text.find(" characters of ribbon XML"));
        EXPECT_NE(std::string::npos,
                  Call(calls, "IDispatch::GetIDsOfNames")["note"].text.find("OnKestraneButton is DISPID"));
        const auto successes = TracedStages(result, "SUCCESS");
        EXPECT_NE(successes.end(), std::find(successes.begin(), successes.end(), "managed_load_complete")) << run.out;
        EXPECT_EQ(std::vector<std::string>{}, TracedStages(result, "ERROR"));
    }
    EXPECT_EQ("reference count now 0", Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
}

// A click on the sample's button runs its managed callback where the
// runtime's COM wrappers carry out IDispatch::Invoke; Mono's own on Linux
// answer E_NOTIMPL, and smoke says so.
TEST_P(KestraneModuleTest, ClickingTheSampleButtonRunsItsCallback) {
    if (GivenTheBarePrefix()) GTEST_SKIP() << "no runtime in the bare prefix to run the callback";
    if (auto missing = MissingWineMono("kestrane_diag_tests (the sample's button click)")) GTEST_SKIP() << *missing;
    DiagRun run = RunDiagCommand({"smoke", "DOCX", "--dll", ModulePath(), "--click", "--json"});
    JsonNode result = HostEntry(run);
    const JsonNode& click = Call(result["calls"], "IDispatch::Invoke");
#ifdef _WIN32
    EXPECT_EQ(0, run.code) << run.out;
    EXPECT_EQ("S_OK", click["hresultName"].text);
    EXPECT_EQ("OnKestraneButton clicked", click["note"].text);
    EXPECT_EQ(std::vector<std::string>{}, TracedStages(result, "ERROR"));
#else
    EXPECT_EQ(1, run.code) << run.out;
    EXPECT_EQ(std::vector<std::string>{"IDispatch::Invoke"}, FailedCalls(result["calls"]));
    EXPECT_EQ("E_NOTIMPL", click["hresultName"].text);
    EXPECT_EQ(std::vector<std::string>{"idispatch_invoke"}, TracedStages(result, "ERROR"));
#endif
    const auto infos = TracedStages(result, "INFO");
    EXPECT_NE(infos.end(), std::find(infos.begin(), infos.end(), "idispatch_invoke")) << run.out;
}
#endif
#endif

}  // namespace

}  // namespace kestrane
