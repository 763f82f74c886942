// One runtime per process, each case in a fresh process of its own: the
// hosting calls the real Kestrane.dll makes to start the runtime, exactly
// once however many add-in objects follow; a second object reusing the
// started runtime; Start's E_NOTIMPL and S_FALSE taken as started; every
// other failure remembered, so no later attempt asks the runtime again.

#include <string>
#include <vector>

#include "tests/clr_standin/session_support.h"

namespace kestrane {

namespace {

// The hosting identifiers as the documentation gives them.
const std::string kCreateMetaHost =
    "clr CLRCreateInstance clsid={9280188D-0E8E-4867-B30C-7FA83884E8DE} iid={D332DB9E-B9B3-4125-8207-A14884F53216}";
const std::string kGetRuntime =
    "clr ICLRMetaHost.GetRuntime version=\"v4.0.30319\" iid={BD39D1D2-BA2F-486A-89B0-B4B0CB466891}";
const std::string kGetRuntimeHost =
    "clr ICLRRuntimeInfo.GetInterface clsid={90F1A06E-7712-4762-86B5-7A5EBA6BDB02} "
    "iid={90F1A06C-7712-4762-86B5-7A5EBA6BDB02}";
const std::string kStart = "clr ICLRRuntimeHost.Start";

struct RuntimeStart {
    const char* name;
    const wchar_t* scenario;
    std::optional<HRESULT> code;
    // The hosting calls in order, with their results; ExecuteInDefaultAppDomain apart.
    std::vector<std::string> hosting;
    HRESULT result;              // of every call on every object
    const wchar_t* failureText;  // the trace's text of a failed start; null when it starts
};

const RuntimeStart kRuntimeStarts[] = {
    {"StartsOnceForTwoObjects",
     L"success",
     std::nullopt,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x00000000",
      kStart + " -> 0x00000000", "clr ICLRRuntimeInfo.Release -> 0", "clr ICLRMetaHost.Release -> 0"},
     S_OK,
     nullptr},
    {"TakesStartNotImplementedAsStartedOnFirstUse",
     L"start-not-implemented",
     std::nullopt,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x00000000",
      kStart + " -> 0x80004001", "clr ICLRRuntimeInfo.Release -> 0", "clr ICLRMetaHost.Release -> 0"},
     S_OK,
     nullptr},
    {"TakesARuntimeAnotherHostStarted",
     L"start-already-started",
     std::nullopt,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x00000000",
      kStart + " -> 0x00000001", "clr ICLRRuntimeInfo.Release -> 0", "clr ICLRMetaHost.Release -> 0"},
     S_OK,
     nullptr},
    {"RemembersAFailedStart",
     L"start-fails",
     E_FAIL,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x00000000",
      kStart + " -> 0x80004005", "clr ICLRRuntimeHost.Release -> 0", "clr ICLRRuntimeInfo.Release -> 0",
      "clr ICLRMetaHost.Release -> 0"},
     E_FAIL,
     L"The .NET Framework runtime could not be started: ICLRRuntimeHost::Start failed."},
    {"RemembersAStartTheRuntimeCannotServe",
     L"start-fails",
     static_cast<HRESULT>(0x80131023),
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x00000000",
      kStart + " -> 0x80131023", "clr ICLRRuntimeHost.Release -> 0", "clr ICLRRuntimeInfo.Release -> 0",
      "clr ICLRMetaHost.Release -> 0"},
     static_cast<HRESULT>(0x80131023),
     L"The .NET Framework runtime could not be started: ICLRRuntimeHost::Start failed."},
    {"RemembersARefusedRuntimeHost",
     L"get-interface-fails",
     std::nullopt,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x00000000", kGetRuntimeHost + " -> 0x80131700",
      "clr ICLRRuntimeInfo.Release -> 0", "clr ICLRMetaHost.Release -> 0"},
     static_cast<HRESULT>(0x80131700),
     L"The .NET Framework runtime could not be started: ICLRRuntimeInfo::GetInterface(CLSID_CLRRuntimeHost, "
     L"IID_ICLRRuntimeHost) failed."},
    {"RemembersAMissingRuntimeVersion",
     L"get-runtime-fails",
     std::nullopt,
     {kCreateMetaHost + " -> 0x00000000", kGetRuntime + " -> 0x80131700", "clr ICLRMetaHost.Release -> 0"},
     static_cast<HRESULT>(0x80131700),
     L"The .NET Framework runtime could not be started: ICLRMetaHost::GetRuntime(v4.0.30319) failed."},
    {"RemembersAFailedCLRCreateInstance",
     L"clr-create-fails",
     E_OUTOFMEMORY,
     {kCreateMetaHost + " -> 0x8007000E"},
     E_OUTOFMEMORY,
     L"The .NET Framework runtime could not be started: CLRCreateInstance(CLSID_CLRMetaHost) failed."},
};

void PrintTo(const RuntimeStart& start, std::ostream* out) { *out << start.name; }

class RuntimeStartTest : public SessionTest, public ::testing::WithParamInterface<RuntimeStart> {};

TEST_P(RuntimeStartTest, HostingCallsRunOncePerProcessAndTheirOutcomeServesEveryObject) {
    const RuntimeStart& start = GetParam();
    Scenario scenario(start.scenario, start.code);
    const SessionOutput session = RunSession({L"--preload", StandinPath(), L"--module", copy().ModulePath()});
    ASSERT_TRUE(session.finished);
    const std::string code = Hex(start.result);
    EXPECT_EQ((std::vector<std::string>{"object 1 OnConnection " + code, "object 1 OnStartupComplete " + code,
                                        "object 2 OnConnection " + code, "object 2 OnStartupComplete " + code,
                                        "object 1 Release 0", "object 2 Release 0",
                                        "mscoree standin " + Narrow(StandinPath()), "DllCanUnloadNow 0x00000000"}),
              session.lines);

    std::vector<std::string> hosting;
    size_t activations = 0;
    for (const JournalLine& line : journal().From("clr")) {
        if (line.call == "ICLRRuntimeHost.ExecuteInDefaultAppDomain") {
            activations += line.Field("method") == "\"Activate\"";
        } else {
            hosting.push_back(line.text);
        }
    }
    EXPECT_EQ(start.hosting, hosting);
    for (const JournalLine& fault : journal().From("fault")) ADD_FAILURE() << fault.text;

    // A started runtime serves both objects, one activation each; a failed
    // start is not tried again, and every attempt reports it.
    const std::vector<Step> steps = TraceSteps(kWord);
    std::vector<Step> ends;
    for (const Step& step : steps) {
        if (step.stage == L"managed_load_complete" || step.stage == L"managed_load_exception") ends.push_back(step);
    }
    if (start.failureText == nullptr) {
        EXPECT_EQ(2u, activations);
        EXPECT_EQ((std::vector<Step>(2, {L"SUCCESS", L"managed_load_complete", L"KestraneDOCX.Connect", S_OK})), ends);
    } else {
        EXPECT_EQ(0u, activations);
        EXPECT_EQ((std::vector<Step>(4, {L"ERROR", L"managed_load_exception", start.failureText, start.result})), ends);
    }
}

INSTANTIATE_TEST_SUITE_P(Standin, RuntimeStartTest, ::testing::ValuesIn(kRuntimeStarts),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
