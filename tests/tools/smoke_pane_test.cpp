// `smoke` and the task panes an add-in asks for: Office's factory handed to
// the fake server's object, and each pane's control created from the class
// registered under the pane's id, which must be the DLL smoke plays.

#include <functional>

#include "tests/tools/smoke_fixture.h"

namespace kestrane {

namespace {

const WString kProgId = WIDE("Kestrane.FakePane");
const WString kClasses = WIDE("Software\\Classes\\");

// The fake server's log around the pane: what it did before asking for one
// and after it got its answer.
const std::string kBeforePane =
    "DllGetClassObject CreateInstance OnConnection CTPFactoryAvailable OnAddInsUpdate OnStartupComplete CreateCTP";
const std::string kAfterPane = "GetCustomUI GetIDsOfNames OnBeginShutdown OnDisconnection DllCanUnloadNow";
// This part of the log appears only when the pane's control comes from the played DLL: its class
// object is asked for first, then makes the control.
const std::string kControlMade = "DllGetClassObject CreateControl";

// The second space is added only when there is a pane part, so an empty `pane` still leaves
// exactly one space between CreateCTP and GetCustomUI. With "Visible" the middle of the log reads
// "CreateCTP Visible GetCustomUI".
std::string ServerLog(const std::string& pane) {
    return kBeforePane + " " + pane + (pane.empty() ? "" : " ") + kAfterPane;
}

// Registration and cleanup both build the key here, so what RegisterForUser and RegisterForMachine
// write is what Unregister deletes.
WString ControlClassKey() { return kClasses + WIDE("CLSID\\") + FromUtf8(kFakeControlClsid); }

// An environment variable set while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
#ifdef _WIN32
        // The wide call keeps a folder name that the process's ANSI code page could not hold.
        _wputenv_s(FromUtf8(name).c_str(), FromUtf8(value).c_str());
#else
        setenv(name, value.c_str(), 1);
#endif
    }
    // The variable is removed, not put back to an earlier value, so the name must be one that
    // nothing else in the process relies on.
    ~ScopedVariable() {
#ifdef _WIN32
        // On Windows, setting an empty value is how the C runtime removes a variable.
        _wputenv_s(FromUtf8(name_).c_str(), WIDE(""));
#else
        unsetenv(name_);
#endif
    }
    // The destructor of a copy would remove the variable while the original still counts on it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // The pointer is kept without copying the text, so the name must outlive the object; a string
    // literal does.
    const char* name_;
};

class TaskPaneSmokeTest : public SmokeTest {
protected:
    // The control's keys go first, while what the base fixtures set up is still in place.
    void TearDown() override {
        Unregister();
        SmokeTest::TearDown();
    }

    // Each case starts from no script and no registration of the control.
    void Reset() {
        // The script and the registration live in different places, the server and the registry,
        // so each needs its own clearing. Calling reset_ alone keeps the class registered, which
        // some tests use for a second run.
        reset_();
        Unregister();
    }
    // Both roots are cleared because cases register for the user or for the machine. The third
    // key, Kestrane, is the parent that the key path case creates; Kestrane.FakePane is a sibling
    // of it and not below it, so it needs its own entry. A key that does not exist is normal here,
    // so the results are ignored.
    static void Unregister() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            for (const WString& key : {kClasses + kProgId, ControlClassKey(), kClasses + WIDE("Kestrane")})
                RegDeleteTreeW(root, key.c_str());
    }

    // The fake control as `register` writes a class: its ProgId names the
    // CLSID, whose InprocServer32 names `server`.
    static void RegisterForUser(const WString& progId, WStringView server, DWORD type = REG_SZ) {
        PutString(kClasses + progId + WIDE("\\CLSID"), WIDE(""), FromUtf8(kFakeControlClsid));
        // Only the DLL's path takes `type`: with REG_EXPAND_SZ it may hold a %variable%, while the
        // CLSID is plain text.
        PutString(ControlClassKey() + WIDE("\\InprocServer32"), WIDE(""), server, type);
    }
    // The same two keys as RegisterForUser, written for the machine, so a case can show that the
    // class is found there when the user has none.
    static void RegisterForMachine(WStringView server) {
        PutMachineText(kClasses + kProgId + WIDE("\\CLSID"), WIDE(""), FromUtf8(kFakeControlClsid));
        PutMachineText(ControlClassKey() + WIDE("\\InprocServer32"), WIDE(""), server);
    }

    // A whole smoke run as JSON, and its one host entry.
    JsonNode SmokeJson(int expectedCode) {
        // The exit code is checked before the output is parsed, so a run that went wrong shows
        // both its streams even if no host entry can be read from it.
        DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath(), "--json"});
        EXPECT_EQ(expectedCode, run.code) << run.out << run.err;
        return HostEntry(run);
    }
};
KESTRANE_DIAG_BACKENDS(TaskPaneSmokeTest);

TEST_P(TaskPaneSmokeTest, ThePaneIsShownAndItsControlComesFromThisDll) {
    const std::string server = FakeServerPath();
    // Both separators are looked for because the path may be a Windows or a Linux one. A path
    // /x/fake.so splits into the folder /x and the rest /fake.so, and the variable case joins them
    // again as %KESTRANE_FAKE_FOLDER%/fake.so.
    const size_t separator = server.find_last_of("\\/");
    // It has to outlive the loop, since the path is expanded during the smoke run and not when it
    // is registered.
    const ScopedVariable folder("KESTRANE_FAKE_FOLDER", server.substr(0, separator));
    struct Case {
        const char* label;
        std::function<void()> registration;
        // The id the add-in hands to CreateCTP. The report repeats it under progId in the form it
        // was given, even when it is a CLSID.
        const char* axId;
    };
    const Case cases[] = {
        {"registered for the user", [&] { RegisterForUser(kProgId, FromUtf8(server)); }, "Kestrane.FakePane"},
        {"registered for the machine", [&] { RegisterForMachine(FromUtf8(server)); }, "Kestrane.FakePane"},
        // CreateCTP takes a CLSID as well as a ProgId.
        {"asked for by CLSID", [&] { RegisterForUser(kProgId, FromUtf8(server)); }, kFakeControlClsid},
        // COM expands a REG_EXPAND_SZ path before it loads the DLL.
        {"a path with a variable",
         [&] {
             RegisterForUser(kProgId, FromUtf8("%KESTRANE_FAKE_FOLDER%" + server.substr(separator)), REG_EXPAND_SZ);
         },
         "Kestrane.FakePane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset has to come before the registration and the request, because it would wipe both.
        Reset();
        c.registration();
        // With these two flags the fake shows its pane and does not ask for Width; the hidden pane
        // test passes them the other way round.
        askForPane_(c.axId, "Fake pane", true, false);
        const JsonNode result = SmokeJson(0);
        // The control is made before the pane is shown, and the add-in reads it back through
        // ContentControl afterwards.
        EXPECT_EQ(ServerLog(kControlMade + " Visible ContentControl"), log_()) << "the pane holds the control made";
        const JsonNode& panes = result["taskPanes"];
        EXPECT_FALSE(panes["hostHasTaskPanes"].flag) << "Word has none here: the fake answers the face all the same";
        EXPECT_EQ("given", panes["factory"].text);
        // Fatal, because the next lines index the first pane.
        ASSERT_EQ(1u, panes["panes"].items.size());
        const JsonNode& pane = panes["panes"][0];
        EXPECT_EQ(c.axId, pane["progId"].text);
        EXPECT_EQ("Fake pane", pane["title"].text);
        EXPECT_TRUE(pane["visible"].flag);
        EXPECT_FALSE(pane["failed"].flag);
        EXPECT_EQ("this_dll", pane["control"]["origin"].text);
        EXPECT_EQ(kFakeControlClsid, pane["control"]["clsid"].text);
        EXPECT_EQ("S_OK", pane["control"]["hresultName"].text);
        EXPECT_TRUE(pane["unknownMembers"].items.empty());
        EXPECT_TRUE(result["rootCause"].IsNull());
        // The control is let go with the pane, before the DLL is asked whether it may unload.
        EXPECT_EQ("S_OK", Call(result["calls"], "DllCanUnloadNow")["hresultName"].text);
    }

    // Office's order: the factory right after OnConnection.
    Reset();
    RegisterForUser(kProgId, FromUtf8(server));
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    // The entry is copied out, as a reference into the temporary that SmokeJson returns would
    // dangle after this statement.
    const JsonNode calls = SmokeJson(0)["calls"];
    std::vector<std::string> names;
    for (const auto& call : calls.items) names.push_back(call["call"].text);
    // Guards the range below. Entries 0 to 3 are the module load, the class object, the instance
    // and the factory's release, so OnConnection is entry 4 and the slice 4 to 7 ends with
    // OnAddInsUpdate.
    ASSERT_GE(names.size(), 8u);
    EXPECT_EQ(
        (std::vector<std::string>{"IDTExtensibility2::OnConnection", "QueryInterface(ICustomTaskPaneConsumer)",
                                  "ICustomTaskPaneConsumer::CTPFactoryAvailable", "IDTExtensibility2::OnAddInsUpdate"}),
        std::vector<std::string>(names.begin() + 4, names.begin() + 8));
    // Only the script is cleared; the class registered above is still there for the run in text
    // form.
    reset_();
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    const DiagRun run = Smoke({"DOCX", "--dll", server});
    EXPECT_NE(std::string::npos,
              run.out.find("task panes the add-in asked for: 1\n  Kestrane.FakePane \"Fake pane\": visible, its "
                           "control came from this DLL, which its class " +
                           std::string(kFakeControlClsid) + " names\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("result: every call succeeded")) << run.out;
}

// Every way a pane ends up without its control: CreateCTP answers the add-in
// with the code, the run fails, and the root cause says what to do.
TEST_P(TaskPaneSmokeTest, APaneWithoutItsControlIsTheRootCauseWithItsCode) {
    // The cases' lambdas capture this by reference, so it has to stay alive for the whole loop.
    const WString server = FromUtf8(FakeServerPath());
    struct Case {
        const char* label;
        std::function<void()> arrange;
        const char* axId;
        // The origin and the code go together: not_registered gives CO_E_CLASSSTRING,
        // no_inproc_server gives REGDB_E_CLASSNOTREG and other_dll gives E_FAIL. With not_created
        // the class was found in the played DLL, and the code is the DLL's own.
        const char* origin;
        const char* hresultName;
        // Empty unless the played DLL is really asked for the control, which happens only in the
        // last case.
        std::string serverLog;  // between CreateCTP and GetCustomUI
        const char* cause;      // part of the root cause's text
        const char* nextStep;   // part of its next step
    };
    const Case cases[] = {
        {"nothing registered", [] {}, "Kestrane.FakePane", "not_registered", "CO_E_CLASSSTRING", "",
         "the add-in asked for a task pane of Kestrane.FakePane, and no class is registered under that id",
         "name the pane's control in the product definition (taskPaneControl of DOCX)"},
        {"a null id", [] {}, nullptr, "not_registered", "CO_E_CLASSSTRING", "", "and no class is registered",
         "taskPaneControl of DOCX"},
        // A ProgId is one key's name: the id is not followed into the key below it.
        {"an id that is a key path",
         [] { PutString(kClasses + WIDE("Kestrane\\FakePane\\CLSID"), WIDE(""), FromUtf8(kFakeControlClsid)); },
         "Kestrane\\FakePane", "not_registered", "CO_E_CLASSSTRING", "", "and no class is registered", "register"},
        {"a class without its DLL",
         [] { PutString(kClasses + kProgId + WIDE("\\CLSID"), WIDE(""), FromUtf8(kFakeControlClsid)); },
         "Kestrane.FakePane", "no_inproc_server", "REGDB_E_CLASSNOTREG", "",
         "names no InprocServer32: Office cannot load the pane's control", "register Kestrane.FakePane"},
        {"registered to another DLL", [&] { RegisterForUser(kProgId, FromUtf8(NoExportsModulePath())); },
         "Kestrane.FakePane", "other_dll", "E_FAIL", "", "Office would create the pane's control from that DLL",
         "register Kestrane.FakePane with the DLL that serves it"},
        {"the DLL fails to make it",
         [&] {
             // The class has to be registered properly first, or the run would end as
             // not_registered and never reach the scripted failure.
             RegisterForUser(kProgId, server);
             // The literal is above 0x7FFFFFFF and so unsigned, while HRESULT is signed; hence the
             // cast.
             fail_("CreateControl", static_cast<HRESULT>(0x80131522));
         },
         "Kestrane.FakePane", "not_created", "COR_E_TYPELOAD", kControlMade,
         "IClassFactory::CreateInstance of this DLL failed for the control of the task pane Kestrane.FakePane",
         "turn diagnostics on (`kestrane-diag enable DOCX`)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Reset();
        c.arrange();
        askForPane_(c.axId, "Fake pane", true, false);
        // The run exits with 1 although no entry in its calls is marked failed: a pane without its
        // control is enough.
        const JsonNode result = SmokeJson(1);
        EXPECT_EQ(ServerLog(c.serverLog), log_()) << "no pane came back, so there was nothing to show";
        EXPECT_EQ(std::vector<std::string>{}, FailedCalls(result["calls"])) << "the add-in went on without its pane";
        ASSERT_EQ(1u, result["taskPanes"]["panes"].items.size());
        const JsonNode& pane = result["taskPanes"]["panes"][0];
        // A null id is reported as empty text, and building a std::string from the null pointer
        // itself would be undefined.
        EXPECT_EQ(c.axId ? c.axId : "", pane["progId"].text);
        EXPECT_TRUE(pane["failed"].flag);
        EXPECT_FALSE(pane["visible"].flag);
        EXPECT_EQ(c.origin, pane["control"]["origin"].text);
        EXPECT_EQ(c.hresultName, pane["control"]["hresultName"].text);
        const JsonNode& cause = result["rootCause"];
        // The stage is CreateCTP, which the add-in calls on smoke's factory, and not one of the
        // calls smoke makes on the add-in.
        EXPECT_EQ("ICTPFactory::CreateCTP", cause["stage"].text);
        EXPECT_EQ(c.hresultName, cause["hresultName"].text);
        EXPECT_NE(std::string::npos, cause["text"].text.find(c.cause)) << cause["text"].text;
        EXPECT_NE(std::string::npos, cause["nextStep"].text.find(c.nextStep)) << cause["nextStep"].text;
    }
    Reset();
    // The table checks the origin of a foreign DLL; this run checks that the report also gives the
    // path found in the registry.
    RegisterForUser(kProgId, FromUtf8(NoExportsModulePath()));
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    JsonNode pane = SmokeJson(1)["taskPanes"]["panes"][0];
    EXPECT_EQ(NoExportsModulePath(), pane["control"]["registeredDll"].text);

    Reset();
    // Nothing is registered after Reset, so this repeats the first case for its text form.
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    const DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    // Position 0 means that the output begins with this line, with nothing printed before it.
    EXPECT_EQ(0u, run.out.find("smoke DOCX: an Office start against")) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("\nroot cause: ICTPFactory::CreateCTP 0x800401F3 CO_E_CLASSSTRING: the add-in asked"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("  Kestrane.FakePane \"Fake pane\": FAILED: no control: nothing is "
                                              "registered under that id\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("result: 1 task pane(s) without their control\n")) << run.out;
}

TEST_P(TaskPaneSmokeTest, AHiddenPaneAndAMemberTheStandInLacksAreReported) {
    // SetUp has already reset the server and no earlier case ran in this test, so Reset is not
    // needed.
    RegisterForUser(kProgId, FromUtf8(FakeServerPath()));
    askForPane_("Kestrane.FakePane", "Fake pane", false, true);
    // A member the pane does not have is only reported: the fake carries on after the refusal and
    // the run still exits with 0.
    const JsonNode result = SmokeJson(0);
    // The log holds no Visible, since the fake was told not to show the pane, and ContentControl
    // still follows the refused Width.
    EXPECT_EQ(ServerLog(kControlMade + " WidthRefused ContentControl"), log_());
    const JsonNode& pane = result["taskPanes"]["panes"][0];
    EXPECT_FALSE(pane["visible"].flag) << "Office's panes start hidden";
    EXPECT_FALSE(pane["failed"].flag);
    ASSERT_EQ(1u, pane["unknownMembers"].items.size());
    EXPECT_EQ("Width", pane["unknownMembers"][0].text);

    reset_();
    askForPane_("Kestrane.FakePane", "Fake pane", false, true);
    const DiagRun run = Smoke({"DOCX", "--dll", FakeServerPath()});
    EXPECT_NE(std::string::npos, run.out.find("\"Fake pane\": hidden, its control came from this DLL")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("; it asked the pane for Width, which smoke's stand-in lacks\n"))
        << run.out;
}

TEST_P(TaskPaneSmokeTest, TheFactoryServesOnlyItsSessionAndItsFailureIsNamed) {
    RegisterForUser(kProgId, FromUtf8(FakeServerPath()));
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    // The report is not needed. The run is played to its end so that the late request below falls
    // outside the factory's session.
    SmokeJson(0);
    // The add-in still holds the factory, as a managed one does until its finaliser runs.
    EXPECT_EQ(E_UNEXPECTED, createPaneLate_());

    reset_();
    askForPane_("Kestrane.FakePane", "Fake pane", true, false);
    // The failure has to be scripted after reset_, which would clear it. The pane request stays
    // scripted too, so the empty list below shows that the failure kept it from being made.
    fail_("CTPFactoryAvailable", E_FAIL);
    const JsonNode result = SmokeJson(1);
    EXPECT_EQ(std::vector<std::string>{"ICustomTaskPaneConsumer::CTPFactoryAvailable"}, FailedCalls(result["calls"]));
    EXPECT_EQ("ICustomTaskPaneConsumer::CTPFactoryAvailable", result["rootCause"]["stage"].text);
    EXPECT_TRUE(result["taskPanes"]["panes"].items.empty()) << "an add-in without the factory asks for no pane";
}

}  // namespace

}  // namespace kestrane
