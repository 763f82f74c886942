// `smoke`: Office's calls played against a scripted fake COM server, and
// against the Kestrane module itself where this build has one.

#include <algorithm>
#include <functional>

#include "diagnostics/trace_keys.h"
#include "tests/support/wine_runtime.h"
#include "tests/tools/module_images.h"
#include "tests/tools/smoke_fixture.h"

namespace kestrane {

namespace {

// These are the names in smoke's report, which also holds steps the server does not log: loading
// the module, the QueryInterface and three releases. That is why there are 15 entries here and 10
// words in kServerCalls for the same run.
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
// The fake server's own log of a run without panes or a click. It uses bare method names parted by
// single spaces, and tests compare it whole, so an extra, missing or reordered call fails.
const std::string kServerCalls =
    "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI GetIDsOfNames "
    "OnBeginShutdown OnDisconnection DllCanUnloadNow";
// The XML's callback, then the one named with --callback.
const std::string kServerCallsWithTwoLookups =
    "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI GetIDsOfNames "
    "GetIDsOfNames OnBeginShutdown OnDisconnection DllCanUnloadNow";

// TEST_P cases run only once they are instantiated with parameters, which this does for SmokeTest.
KESTRANE_DIAG_BACKENDS(SmokeTest);

// The run is played twice, once for its text and once for its JSON, so both forms of the report
// are held to the same calls.
TEST_P(SmokeTest, PlaysOfficesCallsInOrderAndReleasesEverything) {
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_EQ(0, run.code) << run.out << run.err;
    // The log is read before the second run and cleared by the reset_ below, so it shows this run
    // alone.
    EXPECT_EQ(kServerCalls, log_());
    EXPECT_NE(std::string::npos, run.out.find("result: every call succeeded")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" characters of ribbon XML naming 1 callback(s)")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("OnKestraneButton is DISPID 7"));
    EXPECT_EQ(std::string::npos, run.out.find("root cause")) << "nothing failed";
    EXPECT_NE(std::string::npos, run.out.find("trace: diagnostics are off for DOCX"));
    // Word has no task panes here, and the object refuses their face: one line, no call.
    EXPECT_NE(std::string::npos,
              run.out.find("task panes: none for this host: the product definition names no taskPaneControl for it"))
        << run.out;

    // Starts the log and the script afresh for the JSON run.
    reset_();
    JsonNode result = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}));
    EXPECT_FALSE(result["failed"].flag);
    EXPECT_EQ(FakeServerPath(), result["dll"].text);
    std::vector<std::string> calls;
    for (const auto& call : result["calls"].items) {
        calls.push_back(call["call"].text);
        EXPECT_FALSE(call["failed"].flag) << call["call"].text;
        // Zero is allowed, as a call may end within one tick of the clock.
        EXPECT_GE(call["milliseconds"].number, 0.0);
        // An entry may have no code to report; where there is one it has to be S_OK, which also
        // excludes success codes such as S_FALSE.
        if (!call["hresult"].IsNull()) {
            EXPECT_EQ("S_OK", call["hresultName"].text) << call["call"].text;
        }
    }
    // Compares the whole list, so the order counts as well as the names. The refused task pane
    // interface adds no entry.
    EXPECT_EQ(kOfficeCalls, calls);
    // The final release has to bring the count to 0, and only then can DllCanUnloadNow answer
    // S_OK.
    EXPECT_EQ("reference count now 0", Call(result["calls"], "IDTExtensibility2::Release (final)")["note"].text);
    EXPECT_EQ("0x00000000", Call(result["calls"], "DllCanUnloadNow")["hresult"].text);
    EXPECT_NE(std::string::npos, result["ribbonXml"].text.find("onAction=\"OnKestraneButton\"")) << "always in --json";
    // Fatal, because the callback's fields are read from the first entry below.
    ASSERT_EQ(1u, result["callbacks"].items.size());
    const JsonNode& callback = result["callbacks"][0];
    EXPECT_EQ("OnKestraneButton", callback["name"].text);
    EXPECT_TRUE(callback["known"].flag);
    EXPECT_EQ(7, callback["dispid"].number);
    // Each callback lists the places in the XML that name it, as attribute, element and id.
    EXPECT_EQ("onAction of button KestraneButton", callback["namedBy"][0].text);
    EXPECT_TRUE(result["rootCause"].IsNull());
    EXPECT_TRUE(result["ribbonXmlError"].IsNull());
    EXPECT_FALSE(result["taskPanes"]["hostHasTaskPanes"].flag);
    // "refused" means the add-in does not serve the task pane interface, which is no failure:
    // rootCause is null and every call succeeded.
    EXPECT_EQ("refused", result["taskPanes"]["factory"].text);
    EXPECT_TRUE(result["taskPanes"]["panes"].items.empty());
}

TEST_P(SmokeTest, AFailedCallIsNamedAndTheRestStillRuns) {
    struct Case {
        // The name fail_ and the server's log use; `call` is the same step as smoke's report names
        // it, with its interface in front.
        const char* serverCall;
        HRESULT hr;
        const char* call;
        const char* name;
        // A call that fails is still in the log, because the server did receive it.
        std::string serverCalls;
    };
    // Each case fails a single step. Even a failed OnConnection does not end the session: the
    // later events are still sent, and the object is still released and the unload still asked
    // about.
    const Case cases[] = {
        {"OnConnection", E_FAIL, "IDTExtensibility2::OnConnection", "E_FAIL", kServerCalls},
        {"OnStartupComplete", DISP_E_EXCEPTION, "IDTExtensibility2::OnStartupComplete", "DISP_E_EXCEPTION",
         kServerCalls},
        // Without XML there is no callback to look up.
        {"GetCustomUI", E_OUTOFMEMORY, "IRibbonExtensibility::GetCustomUI", "E_OUTOFMEMORY",
         "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI OnBeginShutdown "
         "OnDisconnection DllCanUnloadNow"},
        // A lookup that fails otherwise is no missing callback.
        {"GetIDsOfNames", E_FAIL, "IDispatch::GetIDsOfNames", "E_FAIL", kServerCalls},
        {"OnDisconnection", static_cast<HRESULT>(0x80131700), "IDTExtensibility2::OnDisconnection",
         "CLR_E_SHIM_RUNTIMELOAD", kServerCalls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverCall);
        // Without this the previous case's failure would stay scripted and FailedCalls would
        // return two names.
        reset_();
        fail_(c.serverCall, c.hr);
        DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath(), "--json"});
        EXPECT_EQ(1, run.code);
        JsonNode result = HostEntry(run);
        EXPECT_TRUE(result["failed"].flag);
        // Exactly one name, so a failure must not spread to the calls after it.
        EXPECT_EQ(std::vector<std::string>{c.call}, FailedCalls(result["calls"]));
        EXPECT_EQ(c.name, Call(result["calls"], c.call)["hresultName"].text);
        EXPECT_EQ(c.serverCalls, log_());
        // The one failure is the root cause, with the way to learn more.
        EXPECT_EQ(c.call, result["rootCause"]["stage"].text);
        // The cause carries the same code as the failed entry, so the reader need not look for it
        // in the table.
        EXPECT_EQ(c.name, result["rootCause"]["hresultName"].text);
        EXPECT_NE(std::string::npos, result["rootCause"]["nextStep"].text.find("kestrane-diag enable DOCX"));
        // That wording is for a callback the class lacks. GetIDsOfNames failing with E_FAIL says
        // nothing about whether the name exists, so it must not be reported that way.
        EXPECT_EQ(std::string::npos, run.out.find("Office would ignore")) << run.out;
    }
    reset_();
    // Fails the first case's call again, now to check the text form, where the code is given as a
    // number with its name.
    fail_("OnConnection", E_FAIL);
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_NE(std::string::npos, run.out.find("0x80004005 E_FAIL")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("result: 1 call(s) failed"));
}

TEST_P(SmokeTest, WhatIsMissingIsSkippedAndCounted) {
    struct Case {
        const char* label;
        // The case's failure or refusal; it runs after reset_, which would undo it.
        std::function<void()> script;
        std::vector<std::string> args;
        // In the order of the calls, since FailedCalls keeps it and the lists are compared whole.
        std::vector<std::string> failed;
        // Some cases point into the file's constant strings, which outlive the table.
        const char* serverCalls;
    };
    // The log shows how far each run gets. Without an object no event is sent, yet the unload is
    // still asked about; without the ribbon interface only the XML and the callback lookup drop
    // out. A leak changes no call and shows up only in the last two steps.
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
         kServerCallsWithTwoLookups.c_str()},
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
        // The case is const, so the common arguments are appended to a copy. The host stays first
        // and the case's own options come before --dll.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dll", FakeServerPath(), "--json"});
        DiagRun run = Smoke(args);
        EXPECT_EQ(1, run.code);
        JsonNode result = HostEntry(run);
        // Skipped steps are not counted here: without the ribbon interface only the QueryInterface
        // fails, although GetCustomUI is not made either.
        EXPECT_EQ(c.failed, FailedCalls(result["calls"]));
        // The expected log is a char pointer, so the std::string makes EXPECT_EQ compare the text
        // and not two addresses.
        EXPECT_EQ(c.serverCalls, std::string(log_()));
    }
    reset_();
    refuseRibbon_();
    // A copy, because Call returns a reference into it and the report it came from is gone after
    // this statement.
    JsonNode calls = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}))["calls"];
    // The step keeps its place in the report, marked skipped, so a reader sees that it was left
    // out and the list does not simply end early.
    EXPECT_TRUE(Call(calls, "IRibbonExtensibility::GetCustomUI")["skipped"].flag);
    EXPECT_EQ("E_NOINTERFACE", Call(calls, "QueryInterface(IRibbonExtensibility)")["hresultName"].text);
    // Takes back the refusal of the ribbon interface, so that the leak is the only fault of the
    // next run.
    reset_();
    leak_();
    calls = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}))["calls"];
    EXPECT_EQ("reference count now 1: the object leaks",
              Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
    // S_FALSE is a success code to the SUCCEEDED macro, but from DllCanUnloadNow it means the DLL
    // is still in use, so smoke counts it as a failure.
    EXPECT_EQ("S_FALSE", Call(calls, "DllCanUnloadNow")["hresultName"].text);
}

TEST_P(SmokeTest, ClickInvokesTheCallbackAsAButtonsOnAction) {
    struct Case {
        const char* label;
        std::function<void()> script;
        std::vector<std::string> args;
        const char* invoke;  // its code's name, or "skipped"
        // A skipped click does not decide the exit code. With no onAction in the XML there is
        // nothing to click and the run exits with 0; with an unknown callback or no ribbon
        // interface the step before it failed, and the code is 1.
        int code;
        const char* note;
        const char* serverCalls;
    };
    // The usual log with Invoke after the lookup and before the shutdown, so the add-in is clicked
    // while it is fully started. A single GetIDsOfNames shows that the click uses the DISPID
    // already found.
    const char* const withInvoke =
        "DllGetClassObject CreateInstance OnConnection OnAddInsUpdate OnStartupComplete GetCustomUI GetIDsOfNames "
        "Invoke OnBeginShutdown OnDisconnection DllCanUnloadNow";
    // These cover a click that works, one that the callback fails, and the reasons for having
    // none: no onAction, a callback that is not known and no ribbon interface.
    const Case cases[] = {
        {"clicked", [] {}, {"DOCX", "--click"}, "S_OK", 0, "OnKestraneButton clicked", withInvoke},
        // Named on the command line and in the XML: looked up once, and clicked.
        {"named twice",
         [] {},
         {"DOCX", "--callback", "OnKestraneButton", "--click"},
         "S_OK",
         0,
         "OnKestraneButton clicked",
         withInvoke},
        {"no onAction in the XML",
         [&] {
             // The tab has only a getLabel. That callback is still looked up, which gives the one
             // GetIDsOfNames in the log, but it is not one that a button's click would call.
             ribbonXml_(
                 "<customUI><ribbon><tabs><tab id=\"T\" getLabel=\"GetKestraneLabel\"/></tabs></ribbon>"
                 "</customUI>");
         },
         {"DOCX", "--click"},
         "skipped",
         0,
         "no onAction callback to click",
         kServerCalls.c_str()},
        {"callback throws",
         [&] { fail_("Invoke", DISP_E_EXCEPTION); },
         {"DOCX", "--click"},
         "DISP_E_EXCEPTION",
         1,
         "OnKestraneButton failed: the fake callback threw",
         withInvoke},
        {"unknown callback",
         [] {},
         {"DOCX", "--callback", "OnMissing", "--click"},
         "skipped",
         1,
         "the callback is not known",
         kServerCallsWithTwoLookups.c_str()},
        {"no ribbon interface",
         [&] { refuseRibbon_(); },
         {"DOCX", "--click"},
         "skipped",
         1,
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
        EXPECT_EQ(c.code, run.code) << run.out;
        EXPECT_EQ(c.serverCalls, std::string(log_()));
        std::vector<std::string> calls;
        for (const auto& call : result["calls"].items) calls.push_back(call["call"].text);
        // The entry is looked for in the skipped cases too, as a click that was asked for is
        // always listed.
        const auto invoke = std::find(calls.begin(), calls.end(), "IDispatch::Invoke");
        // Fatal, since the next line steps back from this position. An entry before it exists
        // because the module load comes first.
        ASSERT_NE(calls.end(), invoke);
        // This holds without the ribbon interface as well, where the lookup was not made but keeps
        // its entry.
        EXPECT_EQ("IDispatch::GetIDsOfNames", *(invoke - 1)) << "the click follows the callback's lookup";
        const JsonNode& step = Call(result["calls"], "IDispatch::Invoke");
        // A skipped step made no call, so it is compared by the word "skipped" and not by a code.
        EXPECT_EQ(c.invoke, step["skipped"].flag ? std::string("skipped") : step["hresultName"].text);
        // The note is compared whole: it names the callback that was clicked or the reason for not
        // clicking.
        EXPECT_EQ(c.note, step["note"].text);
    }
}

// Office reads the XML and asks for each callback it names; one the Connect
// lacks it ignores without a word, and XML it cannot read shows nothing.
TEST_P(SmokeTest, TheRibbonXmlAndEveryCallbackItNamesAreChecked) {
    // The start tag is left open so that each case can add attributes before closing it. With "/>"
    // alone it becomes a ribbon that names no callback.
    const std::string ns = "<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"";
    struct Case {
        const char* label;
        std::string xml;
        int code;
        // One entry for each lookup that failed, not for each one made: the first case makes two
        // lookups and lists one failure.
        std::vector<std::string> failed;
        std::vector<std::string> callbacks;  // "name: DISPID n" or "name: HRESULT name"
        // Matched as a part of the text, so a case may stop before a detail it does not fix, such
        // as the column of a parse error.
        const char* rootCause;               // part of its text; "" for none
        int lookups;                         // GetIDsOfNames calls the server saw
    };
    // Callbacks are expected in the order in which the XML first names them. In the third case
    // four attributes hold two names, so there are two lookups and the tab's label comes first.
    // The malformed XML has to stay the last case, because the runs after the loop reuse its
    // script.
    const Case cases[] = {
        {"a callback the Connect lacks",
         ns + "><ribbon><tabs><tab id=\"T\"><group id=\"G\"><button id=\"B\" onAction=\"OnKestraneButton\" "
              "getLabel=\"GetMissingLabel\"/></group></tab></tabs></ribbon></customUI>",
         1,
         {"IDispatch::GetIDsOfNames"},
         {"OnKestraneButton: DISPID 7", "GetMissingLabel: DISP_E_UNKNOWNNAME"},
         "the ribbon XML names the callback GetMissingLabel (getLabel of button B), which the Connect class lacks: "
         "Office would ignore it",
         2},
        {"the customUI's and the Backstage's callbacks",
         ns + " onLoad=\"OnRibbonLoad\"><backstage onShow=\"GetKestraneLabel\"/></customUI>",
         1,
         {"IDispatch::GetIDsOfNames"},
         {"OnRibbonLoad: DISP_E_UNKNOWNNAME", "GetKestraneLabel: DISPID 8"},
         "the ribbon XML names the callback OnRibbonLoad (onLoad of customUI)",
         2},
        {"a name used twice is asked once",
         ns + "><ribbon><tabs><tab id=\"T\" getLabel=\"GetKestraneLabel\"><group id=\"G\">"
              "<button id=\"A\" onAction=\"OnKestraneButton\"/><button id=\"B\" onAction=\"OnKestraneButton\" "
              "getLabel=\"GetKestraneLabel\"/></group></tab></tabs></ribbon></customUI>",
         0,
         {},
         {"GetKestraneLabel: DISPID 8", "OnKestraneButton: DISPID 7"},
         "",
         2},
        {"no callback at all", ns + "/>", 0, {}, {}, "", 0},
        {"not well-formed",
         ns + ">\n  <ribbon>\n    <tabs></ribbon>\n</customUI>",
         1,
         {"IRibbonExtensibility::GetCustomUI"},
         {},
         "the ribbon XML is not well-formed at line 3, column ",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reset_();
        ribbonXml_(c.xml.c_str());
        DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath(), "--json"});
        EXPECT_EQ(c.code, run.code) << run.out;
        JsonNode result = HostEntry(run);
        // The XML comes back unchanged through the JSON, line breaks included, even when it could
        // not be parsed.
        EXPECT_EQ(c.xml, result["ribbonXml"].text);
        EXPECT_EQ(c.failed, FailedCalls(result["calls"]));
        std::vector<std::string> callbacks;
        for (const auto& callback : result["callbacks"].items) {
            EXPECT_TRUE(callback["fromXml"].flag);
            // Gives one line for each callback, such as "OnKestraneButton: DISPID 7" or
            // "GetMissingLabel: DISP_E_UNKNOWNNAME". The number goes through int because
            // std::to_string would write a floating value as 7.000000.
            callbacks.push_back(callback["name"].text + ": " +
                                (callback["known"].flag ? "DISPID " + std::to_string(int(callback["dispid"].number))
                                                        : callback["hresultName"].text));
        }
        EXPECT_EQ(c.callbacks, callbacks);
        const std::string log = log_();
        size_t lookups = 0;
        // Counts the lookups in the server's own log, which shows what it was really asked. Each
        // search starts one character past the last hit, so the loop moves on and ends at npos.
        for (size_t at = log.find("GetIDsOfNames"); at != std::string::npos; at = log.find("GetIDsOfNames", at + 1))
            ++lookups;
        // The cast keeps the comparison between unsigned values.
        EXPECT_EQ(size_t(c.lookups), lookups) << log;
        // An empty text marks a case that should have no root cause, and the checks on the cause
        // below do not apply to it.
        if (*c.rootCause == '\0') {
            EXPECT_TRUE(result["rootCause"].IsNull());
            continue;
        }
        EXPECT_NE(std::string::npos, result["rootCause"]["text"].text.find(c.rootCause))
            << result["rootCause"]["text"].text;
        EXPECT_NE(std::string::npos, result["rootCause"]["nextStep"].text.find("Show add-in user interface errors"));
    }
    // There is no reset_ after the loop, so the server still hands out the malformed XML of the
    // last case.
    const JsonNode broken = HostEntry(Smoke({"DOCX", "--dll", FakeServerPath(), "--json"}))["ribbonXmlError"];
    EXPECT_EQ(3, broken["line"].number);
    EXPECT_GT(broken["column"].number, 0);
    EXPECT_FALSE(broken["reason"].text.empty());

    // In text: the cause first, the line it broke at, and the XML on request.
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath(), "--show-xml"});
    EXPECT_EQ(0u, run.out.find("smoke DOCX: ")) << run.out;
    // The cause has to stand above the table of calls. If it were missing, find would return npos,
    // the largest value, and the comparison would fail.
    EXPECT_LT(run.out.find("root cause: IRibbonExtensibility::GetCustomUI"), run.out.find("  load module"));
    // The quoted line keeps its own four spaces after the single space that follows the colon.
    EXPECT_NE(std::string::npos, run.out.find("  line 3:     <tabs></ribbon>")) << run.out;
    // The XML is shown indented by two spaces, so the ribbon line, which has two of its own,
    // appears with four.
    EXPECT_NE(std::string::npos, run.out.find("ribbon XML:\n  " + ns + ">\n    <ribbon>\n")) << run.out;
    reset_();
    // The first case again, well-formed with one callback the class lacks, to check how the text
    // form lists it.
    ribbonXml_(cases[0].xml.c_str());
    run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_NE(std::string::npos, run.out.find("Show add-in user interface errors")) << run.out;
    // The missing callback is listed with its code and the element that names it, under a heading
    // that gives the count.
    EXPECT_NE(std::string::npos, run.out.find("the Connect class lacks (Office would ignore them): 1\n"
                                              "  GetMissingLabel  0x80020006 DISP_E_UNKNOWNNAME  getLabel of button B"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("ribbon XML:")) << "only with --show-xml";
}

// An add-in that did not start answers every call with the same failure:
// the cause is said once, first, and those calls take one line of the table.
TEST_P(SmokeTest, TheRootCauseIsSaidOnceAndTheCallsThatFailedAlikeTakeOneLine) {
    // The star fails the calls to the started add-in and not the making of it. Six fail: the five
    // IDTExtensibility2 events and GetCustomUI. GetIDsOfNames is not among them, because without
    // XML there is no callback to look up.
    fail_("*", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_EQ(1, run.code);
    // The position is kept, both to search for a second mention after it and to compare it with
    // the start of the table. Win32 error 2 becomes 0x80070002 as an HRESULT.
    const size_t cause = run.out.find(
        "root cause: IDTExtensibility2::OnConnection 0x80070002 "
        "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)");
    // Fatal, as the searches below start from this position and would mean nothing with npos.
    ASSERT_NE(std::string::npos, cause) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("root cause", cause + 1));
    EXPECT_NE(std::string::npos, run.out.find("next step: turn diagnostics on (`kestrane-diag enable DOCX`)"));
    EXPECT_LT(cause, run.out.find("  load module"));
    EXPECT_NE(std::string::npos, run.out.find("  6 calls failed alike                         0x80070002 "
                                              "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"))
        << run.out;
    // The shared line still names every call it stands for, and the option that shows them one by
    // one.
    EXPECT_NE(std::string::npos, run.out.find("IDTExtensibility2::OnConnection, IDTExtensibility2::OnAddInsUpdate, "
                                              "IDTExtensibility2::OnStartupComplete, "
                                              "IRibbonExtensibility::GetCustomUI, IDTExtensibility2::OnBeginShutdown, "
                                              "IDTExtensibility2::OnDisconnection (--verbose shows each)"));
    // A row of the table starts with two spaces, while in the shared line the name follows a comma
    // and one space. The two spaces here therefore rule out a row of its own and not the mention
    // in the list.
    EXPECT_EQ(std::string::npos, run.out.find("  IDTExtensibility2::OnAddInsUpdate")) << run.out;
    // Sharing a line changes only the display; the result still counts each call.
    EXPECT_NE(std::string::npos, run.out.find("result: 6 call(s) failed"));

    // Clears the log and the script, so the same failure is set again for the run with --verbose.
    reset_();
    fail_("*", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    run = Smoke({"DOCX", "--dll", FakeServerPath(), "--verbose"});
    EXPECT_EQ(std::string::npos, run.out.find("failed alike"));
    // The two spaces before each name and the one after it match a row of the table and not a
    // mention in running text.
    for (const char* call : {"  IDTExtensibility2::OnConnection ", "  IDTExtensibility2::OnAddInsUpdate ",
                             "  IDTExtensibility2::OnDisconnection "})
        EXPECT_NE(std::string::npos, run.out.find(call)) << call;
}

// The files get further one by one: one is absent, one is there but is no module, one loads but
// lacks the exports, and the last is a DLL for another platform or bitness. How much of a report
// there is depends on where the run stops.
TEST_P(SmokeTest, FilesThatCannotBePlayed) {
    ScratchFolder folder;
    WriteFile(folder.path() / "notes.dll", "not a module");
    DiagRun run = Smoke({"DOCX", "--dll", folder.File("absent.dll")});
    EXPECT_EQ(1, run.code);
    // A path that does not exist is refused before anything is played, so there is no report on
    // standard output, only the message on the error stream.
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos,
              run.err.find("kestrane-diag smoke: the COM server " + folder.File("absent.dll") + " does not exist"));

    JsonNode calls = HostEntry(Smoke({"DOCX", "--dll", folder.File("notes.dll"), "--json"}))["calls"];
    // This file exists, so the run starts and there is a report, which ends at the load. The
    // assertion also guards the index below.
    ASSERT_EQ(1u, calls.items.size());
    EXPECT_EQ("load module", calls[0]["call"].text);
    EXPECT_TRUE(calls[0]["failed"].flag);
    EXPECT_FALSE(calls[0]["note"].text.empty()) << "the loader's reason";

    run = Smoke({"DOCX", "--dll", NoExportsModulePath(), "--json"});
    EXPECT_EQ(1, run.code);
    calls = HostEntry(run)["calls"];
    // The module loads, so there are two entries: the load and the search for the exports, which
    // is where it stops.
    ASSERT_EQ(2u, calls.items.size());
    EXPECT_EQ("the module does not export DllGetClassObject", calls[1]["note"].text);
    // The stage of the cause is the second entry's step, not the load, which worked.
    EXPECT_EQ("find exports", HostEntry(run)["rootCause"]["stage"].text);

    const std::string dll = folder.File("Kestrane.dll");
#ifdef _WIN32
    // The other bitness's DLL: the loader's error 193, its insert filled,
    // and the tool of that bitness named.
    const bool x64 = sizeof(void*) == 8;
    // The machine field is chosen to be the other one: 0x014C, x86, for a 64-bit build and 0x8664,
    // x64, for a 32-bit one. The load therefore fails in either build.
    WriteFile(folder.path() / "Kestrane.dll", PeImage(x64 ? 0x014C : 0x8664, true));
    run = Smoke({"DOCX", "--dll", dll, "--json"});
    EXPECT_EQ(1, run.code);
    const JsonNode result = HostEntry(run);
    const std::string loaded = result["calls"][0]["note"].text;
    EXPECT_EQ(0u, loaded.find("LoadLibraryW failed with error 193")) << loaded;
    // A %1 left in the text would mean that the system's message was shown without the file name
    // put into it.
    EXPECT_EQ(std::string::npos, loaded.find("%1")) << loaded;
    EXPECT_NE(std::string::npos, loaded.find("Kestrane.dll")) << loaded;
    const JsonNode& cause = result["rootCause"];
    EXPECT_EQ("load module", cause["stage"].text);
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)", cause["hresultName"].text);
    EXPECT_NE(std::string::npos,
              cause["text"].text.find(x64 ? "is a 32-bit DLL (x86) and this kestrane-diag is 64-bit"
                                          : "is a 64-bit DLL (x64) and this kestrane-diag is 32-bit"))
        << cause["text"].text;
    // The next step is compared whole, because it has to send the reader to the tool of the DLL's
    // bitness and not to that of the running one.
    EXPECT_EQ(x64 ? "run the x86 kestrane-diag.exe, the one beside the x86 Kestrane.dll (win-x86)"
                  : "run the x64 kestrane-diag.exe, the one beside the x64 Kestrane.dll (win-x64)",
              cause["nextStep"].text);
#else
    // A Windows DLL is refused before dlopen, which would call it a damaged library.
    WriteFile(folder.path() / "Kestrane.dll", PeImage(0x8664, true));
    run = Smoke({"DOCX", "--dll", dll});
    EXPECT_EQ(1, run.code);
    // As with the absent file, the run is refused before it starts and leaves no report.
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find("kestrane-diag smoke: the COM server " + dll +
                                              " is a Windows DLL (PE, x64), which this Linux build cannot load: play "
                                              "it with the Windows kestrane-diag.exe of x64 beside it"))
        << run.err;
#endif
}

#ifdef KESTRANE_MODULE_PATH
std::string ModulePath() {
#ifdef _WIN32
    // The build names it by its Linux path; Wine sees / as Z:.
    std::string path = std::string("Z:") + KESTRANE_MODULE_PATH;
    // The loader and the path comparisons want Windows separators: /build/Kestrane.dll becomes
    // Z:\build\Kestrane.dll.
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
#else
    return KESTRANE_MODULE_PATH;
#endif
}

// Returns the stages of one status in the order in which they were traced, so front() of the
// errors is the first thing that went wrong.
std::vector<std::string> TracedStages(const JsonNode& result, const char* status) {
    std::vector<std::string> stages;
    for (const auto& line : result["trace"]["lines"].items)
        if (line["status"].text == status) stages.push_back(line["stage"].text);
    return stages;
}

// These tests play the real module instead of the fake server. They call RunDiagCommand and not
// Smoke, because the module writes its trace to the registry and Smoke would take that for a
// failure.
class KestraneModuleTest : public SmokeTest {
protected:
    void SetUp() override {
        SmokeTest::SetUp();
#ifndef _WIN32
        // The skip leaves SetUp at once, before diagnostics are enabled, and the test body does
        // not run.
        if (!FileBacked()) GTEST_SKIP() << "libKestrane.so keeps its own in-memory registry; only the file is shared";
#endif
        // Without this the module would trace nothing, and the tests would have no stages to read.
        ASSERT_EQ(0, RunDiagCommand({"enable", "DOCX"}).code);
    }
};
KESTRANE_DIAG_BACKENDS(KestraneModuleTest);

TEST_P(KestraneModuleTest, WithoutItsAddinItSaysWhereLoadingStopped) {
    ScratchFolder install;
    // The module is copied alone into an empty folder, so the managed assembly it looks for beside
    // itself is not there.
    const std::filesystem::path module = install.path() / std::filesystem::path(ModulePath()).filename();
    std::filesystem::copy_file(ModulePath(), module);

    DiagRun run =
        RunDiagCommand({"smoke", "DOCX", "--dll", install.File(module.filename().string().c_str()), "--json"});
    EXPECT_EQ(1, run.code);
    JsonNode result = HostEntry(run);
    // A reference into `result`, which therefore has to live as long as `calls` is used.
    const JsonNode& calls = result["calls"];
    // The class object and the instance come from the module itself and work without the add-in.
    // The first call that needs the managed assembly is OnConnection, and that is where the error
    // appears.
    EXPECT_EQ("S_OK", Call(calls, "DllGetClassObject")["hresultName"].text) << run.out;
    EXPECT_EQ("S_OK", Call(calls, "IClassFactory::CreateInstance")["hresultName"].text);
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
              Call(calls, "IDTExtensibility2::OnConnection")["hresultName"].text);
    // A failed activation must not leak: the object is still let go completely, and the module can
    // be unloaded.
    EXPECT_EQ("reference count now 0", Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
    EXPECT_EQ("S_OK", Call(calls, "DllCanUnloadNow")["hresultName"].text);
    EXPECT_TRUE(result["diagnosticsOn"].flag);
    // Fatal, since the first line of the trace is read next.
    ASSERT_FALSE(result["trace"]["lines"].items.empty()) << run.out;
    EXPECT_EQ("dll_get_class_object", result["trace"]["lines"][0]["stage"].text);
    const auto errors = TracedStages(result, "ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ("managed_load_missing_assembly", errors.front());

    // A separate command reads the same failure back from what the module left in the registry, so
    // status and smoke have to agree on it.
    JsonNode host = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0];
    EXPECT_EQ("failed", host["verdict"]["state"].text);
    EXPECT_EQ("managed_load_missing_assembly", host["latestStep"]["LastStage"].text);

    // Every forwarded call retried the activation and failed alike; the
    // cause is the DLL's first traced error, with the next step it wrote.
    const JsonNode& cause = result["rootCause"];
    EXPECT_EQ("managed_load_missing_assembly", cause["stage"].text);
    EXPECT_EQ("0x80070002", cause["hresult"].text);
    const auto suggested = GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("SuggestedNextStep"));
    // Fatal, because the optional is dereferenced below.
    ASSERT_TRUE(suggested);
    EXPECT_FALSE(suggested->empty());
    // The advice in the report is the module's own text from the registry and not one that smoke
    // composed.
    EXPECT_EQ(ToUtf8(*suggested), cause["nextStep"].text);
    const size_t attempts = result["trace"]["attempts"].items.size();
    // Six calls are forwarded to the add-in, the five events and GetCustomUI, and each tries the
    // activation again. A lower bound is enough, as a further attempt would do no harm.
    EXPECT_GE(attempts, 6u) << "one activation attempt per forwarded call";

    // Counts how often a part occurs, because the checks below are about something being said
    // exactly once, which a plain find cannot show.
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::string dll = install.File(module.filename().string().c_str());
    run = RunDiagCommand({"smoke", "DOCX", "--dll", dll});
    // The text form says the cause, its next step and the shared table line once each, and shows
    // the trace of a single attempt with a count of the others.
    EXPECT_EQ(1u, count(run.out, "root cause: managed_load_missing_assembly 0x80070002")) << run.out;
    EXPECT_EQ(1u, count(run.out, "next step: " + ToUtf8(*suggested)));
    EXPECT_EQ(1u, count(run.out, " calls failed alike ")) << run.out;
    EXPECT_EQ(1u, count(run.out, "[ERROR] managed_load_missing_assembly")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(" more attempt(s), each ending the same way"));
    run = RunDiagCommand({"smoke", "DOCX", "--dll", dll, "--verbose"});
    // With --verbose each attempt is shown with its own error line, so the number has to match the
    // attempts counted in the JSON run.
    EXPECT_EQ(attempts, count(run.out, "[ERROR] managed_load_missing_assembly")) << run.out;
    EXPECT_EQ(0u, count(run.out, "failed alike"));
}

#ifndef _WIN32
// On Linux a backslash is an ordinary character of a folder's name: the tool
// must join paths with "/" there, as the module does, or it looks for files
// that do not exist.
TEST_P(KestraneModuleTest, AFolderWithABackslashInItsNameIsAFolderLikeAnyOther) {
    ScratchFolder scratch;
    // In C++ source this is one backslash, so on Linux it makes a single folder whose name
    // contains it and not a folder inside another.
    const std::filesystem::path install = scratch.path() / "Kestrane\\Add-ins";
    std::filesystem::create_directories(install);
    const std::filesystem::path module = install / std::filesystem::path(ModulePath()).filename();
    std::filesystem::copy_file(ModulePath(), module);

    DiagRun run = RunDiagCommand({"smoke", "DOCX", "--dll", module.string(), "--json"});
    JsonNode result = HostEntry(run);
    EXPECT_EQ("S_OK", Call(result["calls"], "DllGetClassObject")["hresultName"].text) << run.out;
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)",
              Call(result["calls"], "IDTExtensibility2::OnConnection")["hresultName"].text);
    // Joined by std::filesystem with the platform's separator; the module's traced path and the
    // path in the tool's status are both held to it.
    const std::string expected = (install / "KestraneDOCXCOM.dll").string();
    EXPECT_EQ(expected, ToUtf8(*GetString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("ExpectedManagedAssemblyPath"))));

    ASSERT_EQ(0, RunDiagCommand({"register", "DOCX", "--dll", module.string()}).code);
    // Copied out, because the document that ParseOutput returned is gone after this statement.
    JsonNode registration = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0]["registration"];
    EXPECT_EQ(expected, registration["managedAssembly"]["path"].text) << "the assembly is looked for beside the module";
    // Any file under the expected name will do: only its existence is checked here, and it is not
    // loaded as an assembly.
    std::filesystem::copy_file(ModulePath(), install / "KestraneDOCXCOM.dll");
    registration = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}))["hosts"][0]["registration"];
    EXPECT_TRUE(registration["managedAssembly"]["exists"].flag);
    // Takes back what `register` wrote above, and checks that unregistering works with such a path
    // too.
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
    // In the bare prefix the missing runtime is what the test is about, so it goes on there.
    // Elsewhere a missing runtime only means that the test cannot run, and it is skipped with the
    // reason.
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
        // The code is compared as a number; the table of failed calls above gives it the name
        // CLR_E_SHIM_RUNTIMELOAD.
        EXPECT_EQ("0x80131700", Call(calls, "IDTExtensibility2::OnConnection")["hresult"].text) << run.out;
        const auto errors = TracedStages(result, "ERROR");
        ASSERT_FALSE(errors.empty()) << run.out;
        // The first error differs from that of the missing assembly test: here the runtime fails
        // to start, there it is the file that is missing.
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
        // Shows that the managed side was really loaded, which the success of the calls alone
        // would not prove.
        EXPECT_NE(successes.end(), std::find(successes.begin(), successes.end(), "managed_load_complete")) << run.out;
        EXPECT_EQ(std::vector<std::string>{}, TracedStages(result, "ERROR"));
        // Word has no task panes in this product: the module refuses their
        // face, so the sample's pane code never runs and no call is added.
        EXPECT_FALSE(result["taskPanes"]["hostHasTaskPanes"].flag);
        EXPECT_EQ("refused", result["taskPanes"]["factory"].text);
        EXPECT_TRUE(result["taskPanes"]["panes"].items.empty());
        for (const auto& call : calls.items) EXPECT_EQ(std::string::npos, call["call"].text.find("TaskPane"));
    }
    // Checked in both branches: whether or not the runtime started, the object has to be released
    // completely.
    EXPECT_EQ("reference count now 0", Call(calls, "IDTExtensibility2::Release (final)")["note"].text);
}

// A click on the sample's button runs its managed callback where the
// runtime's COM wrappers carry out IDispatch::Invoke; Mono's own on Linux
// answer E_NOTIMPL, and smoke says so.
TEST_P(KestraneModuleTest, ClickingTheSampleButtonRunsItsCallback) {
    // The missing runtime has its own checks in the test above; here there would be no callback to
    // click.
    if (GivenTheBarePrefix()) GTEST_SKIP() << "no runtime in the bare prefix to run the callback";
    if (auto missing = MissingWineMono("kestrane_diag_tests (the sample's button click)")) GTEST_SKIP() << *missing;
    DiagRun run = RunDiagCommand({"smoke", "DOCX", "--dll", ModulePath(), "--click", "--json"});
    JsonNode result = HostEntry(run);
    // A reference into `result`, used by both platforms' checks below.
    const JsonNode& click = Call(result["calls"], "IDispatch::Invoke");
#ifdef _WIN32
    EXPECT_EQ(0, run.code) << run.out;
    EXPECT_EQ("S_OK", click["hresultName"].text);
    EXPECT_EQ("OnKestraneButton clicked", click["note"].text);
    EXPECT_EQ(std::vector<std::string>{}, TracedStages(result, "ERROR"));
#else
    EXPECT_EQ(1, run.code) << run.out;
    // Only the click fails, so the start, the XML and the lookup worked without it.
    EXPECT_EQ(std::vector<std::string>{"IDispatch::Invoke"}, FailedCalls(result["calls"]));
    EXPECT_EQ("E_NOTIMPL", click["hresultName"].text);
    // The module traces the failed click as an error of its own, so the trace names the same step
    // as the report.
    EXPECT_EQ(std::vector<std::string>{"idispatch_invoke"}, TracedStages(result, "ERROR"));
#endif
    // This entry is expected on both platforms: the click reached the module and was traced
    // whether or not the runtime could carry it out.
    const auto infos = TracedStages(result, "INFO");
    EXPECT_NE(infos.end(), std::find(infos.begin(), infos.end(), "idispatch_invoke")) << run.out;
}
#endif
#endif

}  // namespace

}  // namespace kestrane
