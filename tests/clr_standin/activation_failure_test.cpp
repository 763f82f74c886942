// Every way one activation attempt can end short of a Connect, through the
// real Kestrane.dll: where the trace says it stopped, with which code and
// detail, that the attempt holds nothing afterwards (no Connect reference,
// no handle, no error text), and that the next call tries again in full.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

namespace {

// The test body turns each value into a state of the files on disk before the add-in object is
// created.
enum class Install {
    Assembly,       // the stand-in assembly with the case's type lines
    NoAssembly,     // nothing in the add-in's place
    NotAnAssembly,  // a file that is no assembly
    NoHelper,       // the add-in in place, the activation helper gone
};

// The rows below fill this struct by position, so a new or moved field means changing every row.
// One row describes both attempts of its test, since the second must end exactly like the first.
struct FailedAttempt {
    const char* name;
    Install install;
    // Read only for Install::Assembly; the other kinds of installation ignore it, as in the
    // HelperMissing row.
    std::vector<std::string> typeLines;
    const wchar_t* scenario;  // null: the helper runs as it would
    // This and the text matter only when a scenario is named. Without one, no Scenario is made and
    // both are ignored.
    std::optional<HRESULT> code;
    // Null is passed on to the scenario as an empty string.
    const wchar_t* text;
    const char* lastStage;
    // Unsigned, because a literal such as 0x80070002 does not fit a signed 32-bit HRESULT and
    // would be a narrowing error in a braced row. The test casts it back.
    uint32_t hresult;
    // The last step's detail: exactly this, or containing `detailPart`; both
    // null means the add-in's assembly path.
    const wchar_t* detail;
    // Looked at only when `detail` is null, for messages of which just a fragment is fixed by the
    // test.
    const wchar_t* detailPart;
    // Zero for the rows that stop before the helper is run, AddinMissing and HelperMissing. The
    // test expects twice this number, one share for each attempt.
    int helperRunsPerAttempt;  // ExecuteInDefaultAppDomain(Activate) calls
    bool makesConnect;         // a Connect object was made in each attempt
    // Differs from makesConnect in one row, NoUnknownForTheConnect, where the object was made but
    // no IUnknown for it reached the shim.
    bool connectHandedOut;     // and its IUnknown given to the shim
};

// The spelling matters: the TypeNameDiffersInCase row installs KestraneDocx.Connect and expects a
// type load failure. The vector must stay above the table, which copies it while it is being
// initialised.
const std::vector<std::string> kWordType = {"KestraneDOCX.Connect"};

// The first six rows are the Mono end-to-end table's installations
// (tests/e2e/activation_e2e_test.cpp), with its codes and stages; the rest
// are what only a scripted runtime can produce.
const FailedAttempt kFailedAttempts[] = {
    {"AddinMissing",
     Install::NoAssembly,
     {},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_load_missing_assembly",
     0x80070002,
     nullptr,
     nullptr,
     0,
     false,
     false},
    {"AddinIsNoAssembly",
     Install::NotAnAssembly,
     {},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_load_exception",
     0x8007000B,
     nullptr,
     L"System.BadImageFormatException",
     1,
     false,
     false},
    {"TypeAbsent",
     Install::Assembly,
     {"KestraneDOCX.Other"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_load_exception",
     0x80131522,
     nullptr,
     L"Could not load type 'KestraneDOCX.Connect'",
     1,
     false,
     false},
    {"TypeNameDiffersInCase",
     Install::Assembly,
     {"KestraneDocx.Connect"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_load_exception",
     0x80131522,
     nullptr,
     L"Could not load type 'KestraneDOCX.Connect'",
     1,
     false,
     false},
    {"ConstructorThrows",
     Install::Assembly,
     {"KestraneDOCX.Connect throws"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_load_exception",
     0x80131604,
     nullptr,
     L"the stand-in Connect refuses to be created",
     1,
     false,
     false},
    {"NoRibbonInterface",
     Install::Assembly,
     {"KestraneDOCX.Connect refuses-IRibbonExtensibility"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_qi_ribbon",
     0x80004002,
     L"KestraneDOCX.Connect",
     nullptr,
     1,
     true,
     true},

    {"NoExtensibilityInterface",
     Install::Assembly,
     {"KestraneDOCX.Connect refuses-IDTExtensibility2"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_qi_idtextensibility2",
     0x80004002,
     L"KestraneDOCX.Connect",
     nullptr,
     1,
     true,
     true},
    {"NoDispatchInterface",
     Install::Assembly,
     {"KestraneDOCX.Connect refuses-IDispatch"},
     nullptr,
     std::nullopt,
     nullptr,
     "managed_qi_idispatch",
     0x80004002,
     L"KestraneDOCX.Connect",
     nullptr,
     1,
     true,
     true},
    {"AssemblyGoneWhenTheHelperLooked", Install::Assembly, kWordType, L"record-missing-assembly", std::nullopt, nullptr,
     "managed_load_missing_assembly", 0x80070002, nullptr, nullptr, 1, false, false},
    {"LoadFromGaveNothing", Install::Assembly, kWordType, L"record-assembly-null", std::nullopt, nullptr,
     "managed_load_assembly", 0x80004005, nullptr, nullptr, 1, false, false},
    {"GetTypeGaveNothing", Install::Assembly, kWordType, L"record-type-null", std::nullopt, nullptr,
     "managed_load_type", 0x80029C4A, L"KestraneDOCX.Connect", nullptr, 1, false, false},
    {"CreateInstanceGaveNothing", Install::Assembly, kWordType, L"record-instance-null", std::nullopt, nullptr,
     "managed_load_instance", 0x80004005, L"KestraneDOCX.Connect", nullptr, 1, false, false},
    {"NoUnknownForTheConnect", Install::Assembly, kWordType, L"record-unknown-null", std::nullopt, nullptr,
     "managed_load_unknown", 0x80004002, L"KestraneDOCX.Connect", nullptr, 1, true, false},
    {"ExceptionTextWithNul", Install::Assembly, kWordType, L"record-exception", 0x80131040,
     L"System.IO.FileLoadException: first\\0second", "managed_load_exception", 0x80131040,
     L"System.IO.FileLoadException: first\u2400second", nullptr, 1, false, false},
    {"ExceptionWithoutFailureCode", Install::Assembly, kWordType, L"record-exception", S_OK, nullptr,
     "managed_load_exception", 0x80004005, L"System.IO.FileLoadException: the stand-in was told to throw", nullptr, 1,
     false, false},
    {"ActivationStepNoBuildWrites", Install::Assembly, kWordType, L"record-unknown-step", 6, nullptr,
     "managed_load_exception", 0x8000FFFF, nullptr, L"wrote an activation step this shim does not know", 1, true, true},
    {"HelperRefusesTheRecordAddress", Install::Assembly, kWordType, L"activate-returns", 0x80070057, nullptr,
     "managed_load_exception", 0x80070057, L"The activation helper could not write its activation record.", nullptr, 1,
     false, false},
    {"HelperReturnsASuccessCodeOtherThanZero", Install::Assembly, kWordType, L"activate-returns", S_FALSE, nullptr,
     "managed_load_exception", 0x80004005, L"The activation helper could not write its activation record.", nullptr, 1,
     false, false},
    {"ExecuteInDefaultAppDomainFails", Install::Assembly, kWordType, L"execute-fails", 0x80131024, nullptr,
     "managed_load_exception", 0x80131024, nullptr, L"ICLRRuntimeHost::ExecuteInDefaultAppDomain(", 1, false, false},
    {"HelperMissing", Install::NoHelper, kWordType, nullptr, std::nullopt, nullptr, "managed_load_exception",
     0x80070002, nullptr, L"Kestrane.Activation.dll does not exist.", 0, false, false},
};

// GoogleTest finds this overload by argument type and prints the row's name instead of the
// struct's raw bytes.
void PrintTo(const FailedAttempt& attempt, std::ostream* out) { *out << attempt.name; }

// What the runtime side still holds for the shim once the journal's lines
// have happened: Connect objects with references, handles not freed, error
// texts in task memory not freed.
struct Holdings {
    // Each entry pairs a Connect's journal name with its last count, so a failure message shows
    // how many references are left.
    std::vector<std::string> referencedConnects;
    std::vector<std::string> handles;
    std::vector<std::string> errorTexts;
    // A running total over all the lines read, and no part of empty(), because a Connect that was
    // made and then fully released is not held.
    int connectsMade = 0;
    bool empty() const { return referencedConnects.empty() && handles.empty() && errorTexts.empty(); }
};

void PrintTo(const Holdings& held, std::ostream* out) {
    *out << "connects " << ::testing::PrintToString(held.referencedConnects) << ", handles "
         << ::testing::PrintToString(held.handles) << ", error texts " << ::testing::PrintToString(held.errorTexts);
}

// Replays the journal from its beginning instead of from the last attempt. After the second
// attempt the result therefore covers both, which is why the test expects one Connect first and
// then two.
Holdings HeldAfter(const std::vector<JournalLine>& lines, const TaskMemoryWatch& taskMemory) {
    Holdings held;
    // Later lines overwrite earlier ones, so only the final count of each Connect decides whether
    // it is still referenced.
    std::map<std::string, std::string> counts;  // Connect -> its latest reference count
    // Counted per address, since the allocator may hand out the same address again. If both
    // attempts use one address, two frees are needed to balance it.
    std::map<const void*, int> texts;           // error text -> records that carried it
    for (const JournalLine& line : lines) {
        // rfind with position 0 is a prefix test, so every source whose name begins with "connect"
        // is followed under its own key.
        if (line.source.rfind("connect", 0) == 0) {
            if (line.call.find("HandedOut") != std::string::npos || line.call.find("Release") != std::string::npos)
                counts[line.source] = line.result;
            // A QueryInterface line has the HRESULT as its result, so the count is taken from the
            // refs field. A refused query adds no reference and is skipped.
            if (line.call.find("QueryInterface") != std::string::npos && line.result == "0x00000000")
                counts[line.source] = line.Field("refs");
        } else if (line.source == "helper" && line.call == "Activate") {
            if (line.Has("connect")) ++held.connectsMade;
            // A failed activation can write a record without a handle, shown as @null, and then
            // there is nothing to free.
            if (line.Has("objectHandle") && line.Field("objectHandle") != "@null")
                held.handles.push_back(line.Field("objectHandle"));
            if (const void* text = PointerIn(line.Field("errorText"))) ++texts[text];
        } else if (line.source == "helper" && line.call == "ReleaseHandle") {
            // A release that the helper refuses is reported at once, with the whole journal line
            // as the message.
            EXPECT_EQ("0x00000000", line.result) << line.text;
            // Removes a single match only, so a handle value that was given out twice needs two
            // releases before it is gone.
            auto freed = std::find(held.handles.begin(), held.handles.end(), line.Field("handle"));
            if (freed != held.handles.end()) held.handles.erase(freed);
        }
    }
    // A Connect that never had a counted line is not in this map. In NoUnknownForTheConnect the
    // object adds to connectsMade but need not appear here.
    for (const auto& [connect, count] : counts) {
        if (count != "0") held.referencedConnects.push_back(connect + " at " + count);
    }
    // The numbers must match exactly, so a text freed twice but carried by one record is reported
    // just like one that was never freed.
    for (const auto& [text, carried] : texts) {
        if (taskMemory.FreesOf(text) != carried) held.errorTexts.push_back(Ptr(text));
    }
    return held;
}

class FailedAttemptTest : public StandinTest, public ::testing::WithParamInterface<FailedAttempt> {};

// Each row makes two different calls on one object, checks after each that nothing is held, and
// compares trace and journal once the object is gone. OnConnection and OnStartupComplete must fail
// with the same code, since both need the activation first.
TEST_P(FailedAttemptTest, StopsWhereTheTraceSaysHoldsNothingAndTriesAgainInFull) {
    const FailedAttempt& attempt = GetParam();
    switch (attempt.install) {
    case Install::Assembly: InstallAssembly(attempt.typeLines); break;
    // The result is ignored here because a file that was already absent leaves the state this case
    // wants.
    case Install::NoAssembly: DeleteFileW(copy().AssemblyPath(kWord).c_str()); break;
    case Install::NotAnAssembly: copy().PlacePlaceholderAssembly(kWord); break;
    // Here the deletion must succeed. If the helper stayed in place, the row would be testing an
    // ordinary activation.
    case Install::NoHelper: ASSERT_TRUE(DeleteFileW(copy().HelperPath().c_str())); break;
    }
    // Declared outside the `if` so that the scenario lives through both attempts, while rows
    // without one leave it empty.
    std::optional<Scenario> scenario;
    if (attempt.scenario != nullptr)
        scenario.emplace(attempt.scenario, attempt.code, attempt.text ? attempt.text : L"");
    // Set up before the first activation, because HeldAfter relies on it having seen every free of
    // an error text.
    TaskMemoryWatch taskMemory;
    ASSERT_TRUE(taskMemory.Registered());
    FakeOfficeObject application(L"Microsoft Word"), comAddIn(L"Kestrane.DOCXCOM.Addin");
    SAFEARRAY* custom = nullptr;
    const HRESULT expected = static_cast<HRESULT>(attempt.hresult);
    {
        // The inner block ends the add-in's life before the unload check and before the reference
        // counts of the host objects are read.
        ComPtr<IDTExtensibility2> addin = module().CreateAddin(kWord);
        ASSERT_TRUE(addin);
        EXPECT_EQ(Hex(expected), Hex(addin->OnConnection(&application, 1, &comAddIn, &custom)));
        const Holdings first = HeldAfter(journal().Lines(), taskMemory);
        EXPECT_TRUE(first.empty()) << ::testing::PrintToString(first);
        EXPECT_EQ(attempt.makesConnect ? 1 : 0, first.connectsMade);
        // Nothing was kept, so the next call starts over with a new Connect.
        EXPECT_EQ(Hex(expected), Hex(addin->OnStartupComplete(&custom)));
        const Holdings second = HeldAfter(journal().Lines(), taskMemory);
        EXPECT_TRUE(second.empty()) << ::testing::PrintToString(second);
        EXPECT_EQ(attempt.makesConnect ? 2 : 0, second.connectsMade);
        // With only this ComPtr holding the object, AddRef goes from 1 to 2. A reference left
        // behind by either attempt would make it 3 or more.
        EXPECT_EQ(2u, addin->AddRef()) << "a failed attempt holds no reference on the shim";
        EXPECT_EQ(1u, addin->Release());
    }
    EXPECT_EQ(Hex(S_OK), Hex(module().CanUnloadNow()));
    // OnConnection was given both objects, and the failed attempts must not have kept either.
    EXPECT_EQ(0, application.References());
    EXPECT_EQ(0, comAddIn.References());

    const std::wstring assembly = copy().AssemblyPath(kWord);
    const std::vector<Step> steps = TraceSteps(kWord);
    // Three steps come from creating the object and three from each of the two attempts, 3 + 3 + 3
    // = 9. The assertion also keeps the indexing below in range, up to steps[8].
    ASSERT_EQ(9u, steps.size()) << ::testing::PrintToString(steps);
    // The attempts start at index 3 and index 6, and each is a start step, a paths step and the
    // one error that ended it.
    for (size_t attemptStart : {3u, 6u}) {
        SCOPED_TRACE(attemptStart == 3 ? "first attempt" : "second attempt");
        EXPECT_EQ((Step{L"INFO", L"managed_load_start", L"Beginning managed add-in activation.", S_OK}),
                  steps[attemptStart]);
        EXPECT_EQ((Step{L"INFO", L"managed_load_paths", assembly, S_OK}), steps[attemptStart + 1]);
        const Step& last = steps[attemptStart + 2];
        EXPECT_EQ(std::wstring(L"ERROR"), last.status);
        EXPECT_EQ(attempt.lastStage, Narrow(last.stage));
        EXPECT_EQ(Hex(expected), Hex(last.hr));
        // An exact detail wins over a partial one, and with neither the step must name the
        // add-in's assembly path.
        if (attempt.detail != nullptr) {
            EXPECT_EQ(std::wstring(attempt.detail), last.detail);
        } else if (attempt.detailPart != nullptr) {
            EXPECT_NE(std::wstring::npos, last.detail.find(attempt.detailPart)) << Narrow(last.detail);
        } else {
            EXPECT_EQ(assembly, last.detail);
        }
    }

    // Each attempt reached the runtime as far as its failure lets it, and nothing was forwarded.
    std::vector<JournalLine> activations;
    // Only calls of the helper's Activate method count as attempts. The journal keeps the quotes
    // around string arguments, so they are part of the comparison.
    for (const JournalLine& line : journal().From("clr")) {
        if (line.call == "ICLRRuntimeHost.ExecuteInDefaultAppDomain" && line.Field("method") == "\"Activate\"")
            activations.push_back(line);
    }
    EXPECT_EQ(static_cast<size_t>(2 * attempt.helperRunsPerAttempt), activations.size());
    size_t handedOut = 0;
    for (const JournalLine& line : journal().From("connect")) {
        // A method such as OnConnection would appear in a Connect's journal lines with ".On" in
        // its name, so any match means a call got through despite the failed activation.
        EXPECT_EQ(std::string::npos, line.call.find(".On")) << "forwarded: " << line.text;
        // The comparison gives 0 or 1, so the sum is the number of hand-outs over both attempts.
        handedOut += line.call.find("HandedOut") != std::string::npos;
    }
    EXPECT_EQ(attempt.connectHandedOut ? 2u : 0u, handedOut);
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Standin, FailedAttemptTest, ::testing::ValuesIn(kFailedAttempts),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
