// What the shim adds to a call once the managed add-in is active, and what
// one traced step costs, printed as ratios:
//  - each forwarded call against the same call made directly on the managed
//    object, with the switch off, and against the direct call plus the
//    switch reads its trace steps make;
//  - a traced step with the switch on, for histories of 0, 20 and 40 lines,
//    in registry calls and against as many bare value writes.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/null_connect.h"
#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "platform/testing/modules.h"
#include "platform/testing/registry.h"
#include "platform/unique_bstr.h"
#include "platform/unique_hkey.h"
#include "server/entry_points.h"

namespace kestrane {

namespace {

using posix_registry::Call;

// The interfaces a call is made through: the managed object's own, or the shim's faces.
struct Faces {
    IDTExtensibility2* extensibility;
    IRibbonExtensibility* ribbon;
    IDispatch* dispatch;
};

// Built once before the timed loop, so its cost is not measured. names points at this object's own
// name array, so a copy would still point into the original.
struct CallArguments {
    SAFEARRAY* custom = nullptr;
    OLECHAR name[9] = {'O', 'n', 'B', 'u', 't', 't', 'o', 'n', 0};
    LPOLESTR names[1] = {name};
    DISPID id = 0;
    DISPPARAMS params{};
    UniqueBstr ribbonId{SysAllocString(reinterpret_cast<const OLECHAR*>(WIDE("Microsoft.Word.Document")))};
};

HRESULT OnStartupComplete(const Faces& f, CallArguments& a) { return f.extensibility->OnStartupComplete(&a.custom); }
HRESULT GetIDsOfNames(const Faces& f, CallArguments& a) {
    return f.dispatch->GetIDsOfNames(IID_NULL, a.names, 1, 0, &a.id);
}
HRESULT Invoke(const Faces& f, CallArguments& a) {
    return f.dispatch->Invoke(100, IID_NULL, 0, DISPATCH_METHOD, &a.params, nullptr, nullptr, nullptr);
}
// The returned string is freed inside the call, so direct and forwarded timings both include the
// release.
HRESULT GetCustomUI(const Faces& f, CallArguments& a) {
    UniqueBstr xml;
    return f.ribbon->GetCustomUI(a.ribbonId.get(), xml.put());
}

// One entry point under test. The function pointer takes either set of faces, so the direct and
// the forwarded run execute the same code up to the interface call.
struct CallCase {
    const char* name;
    HRESULT (*call)(const Faces&, CallArguments&);
    int traceSteps;  // steps the call traces when it succeeds: each reads the switch once
};
const CallCase kCalls[] = {
    {"OnStartupComplete", &OnStartupComplete, 0},
    {"GetIDsOfNames", &GetIDsOfNames, 1},
    {"Invoke", &Invoke, 1},
    {"GetCustomUI", &GetCustomUI, 2},
};

// Off as most users have it (no key at all), and off as written by the support tool.
struct SwitchState {
    const char* name;
    bool keyPresent;
};
// Register hands out pointers to these entries, and RunCall uses the first one for direct calls.
const SwitchState kSwitchStates[] = {{"no-key", false}, {"enabled-0", true}};

// Clears the registry, then writes the switch only for a state that has a key. The two states take
// different paths in IsRegistryDiagnosticsEnabled: with no key the open fails and the read ends
// there, while enabled-0 goes on to query the value and finds 0.
void PutSwitch(const SwitchState& state) {
    posix_registry::Reset();
    if (!state.keyPresent) return;
    UniqueHKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(DOCX_SPEC).c_str(), 0, nullptr, 0,
                    KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
    const DWORD off = 0;
    RegSetValueExW(key.get(), WIDE("Enabled"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
}

// A shim object for Word whose managed add-in is active.
class ActiveShim {
public:
    // Goes through the exported class factory, as a COM client would, and takes the other two
    // interfaces from the first.
    ActiveShim() {
        ComPtr<IClassFactory> factory;
        DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void());
        factory->CreateInstance(nullptr, IID_IDTExtensibility2, extensibility_.put_void());
        extensibility_->QueryInterface(IID_IRibbonExtensibility, ribbon_.put_void());
        extensibility_->QueryInterface(IID_IDispatch, dispatch_.put_void());
        SAFEARRAY* custom = nullptr;
        // Getting NullConnect's own answer back shows that the call went through the shim to the
        // managed object. It also makes the first call before anything is timed.
        active_ = extensibility_->OnStartupComplete(&custom) == NullConnect::kAnswer;
    }
    bool Active() const { return active_; }
    // Lends the pointers without adding references, so this object must stay alive while they are
    // used.
    Faces Shim() const { return {extensibility_.get(), ribbon_.get(), dispatch_.get()}; }

private:
    ComPtr<IDTExtensibility2> extensibility_;
    ComPtr<IRibbonExtensibility> ribbon_;
    ComPtr<IDispatch> dispatch_;
    bool active_ = false;
};

// Times one call either through the shim or, when switchState is null, straight on the managed
// object. The shim is activated in both cases, so the runs differ in the faces used and the switch
// state, not in the setup.
void RunCall(benchmark::State& state, const CallCase& call, const SwitchState* switchState) {
    PutSwitch(switchState ? *switchState : kSwitchStates[0]);
    ActiveShim shim;
    if (!shim.Active()) {
        state.SkipWithError("the shim did not activate the managed add-in");
        return;
    }
    NullConnect& connect = TheNullRuntime().connect;
    ComPtr<IDTExtensibility2> extensibility;
    ComPtr<IRibbonExtensibility> ribbon;
    ComPtr<IDispatch> dispatch;
    connect.Unknown()->QueryInterface(IID_IDTExtensibility2, extensibility.put_void());
    connect.Unknown()->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void());
    connect.Unknown()->QueryInterface(IID_IDispatch, dispatch.put_void());
    const Faces direct{extensibility.get(), ribbon.get(), dispatch.get()};
    const Faces faces = switchState ? shim.Shim() : direct;

    CallArguments arguments;
    HRESULT answer = E_FAIL;
    // Reset after activation, so registry_calls counts just the calls made from here on;
    // kAvgIterations then divides that total by the iterations.
    posix_registry::ResetCounters();
    for (auto _ : state) {
        answer = call.call(faces, arguments);
        benchmark::DoNotOptimize(answer);
    }
    if (answer != NullConnect::kAnswer) state.SkipWithError("the call did not reach the managed object");
    state.counters["registry_calls"] =
        benchmark::Counter(static_cast<double>(posix_registry::CallCount()), benchmark::Counter::kAvgIterations);
}

void RunSwitchRead(benchmark::State& state, const SwitchState& switchState) {
    PutSwitch(switchState);
    // Starts on, so a loop that never read the switch could not pass for one that read it as off.
    bool on = true;
    for (auto _ : state) {
        on = IsRegistryDiagnosticsEnabled(DOCX_SPEC);
        benchmark::DoNotOptimize(on);
    }
    if (on) state.SkipWithError("the switch read as on");
}

// The step timed; its detail appears in no line of the earlier history.
constexpr WChar kStepDetail[] = WIDE("Invoke dispid=3 flags=0x0001");

// A history of `count` lines as a support session leaves it.
std::vector<WString> HistoryLines(int count) {
    std::vector<WString> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(WidenAscii("2026-12-22T16:42:16.123Z [INFO] idispatch_invoke :: Invoke dispid=" +
                                   std::to_string(100 + i) + " flags=0x0001 :: 0x00000000"));
    return lines;
}

UniqueHKey CreateTraceKey() {
    UniqueHKey key;
    RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(DOCX_SPEC).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                    nullptr, key.put(), nullptr);
    return key;
}

// In the order of posix_registry::Call.
const char* const kCallNames[posix_registry::kCallKinds] = {
    "open", "create", "query", "set", "delete_value", "delete_key", "enum_key", "enum_value", "close"};

// Times TraceStep from a fixed history and counts its registry calls by kind. The key opened here
// stays open through the loop for restoring the history, and its own opening is not in the counts.
void RunTraceStep(benchmark::State& state, int historyLines) {
    posix_registry::Reset();
    {
        UniqueHKey config;
        RegCreateKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(DOCX_SPEC).c_str(), 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, config.put(), nullptr);
        const DWORD on = 1;
        RegSetValueExW(config.get(), WIDE("Enabled"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    }
    const std::vector<WString> history = HistoryLines(historyLines);
    const UniqueHKey key = CreateTraceKey();
    uint64_t calls[posix_registry::kCallKinds] = {};
    for (auto _ : state) {
        // Every step starts from the same history; putting it back is not timed.
        WriteMultiString(key.get(), WIDE("RecentTrace"), history);
        // Comes after the history is put back, so that write is not counted as one of the step's.
        // Since this clears the counters on every pass, the end of the loop adds them up in calls,
        // after the clock has stopped.
        posix_registry::ResetCounters();
        const auto start = std::chrono::steady_clock::now();
        TraceStep(DOCX_SPEC, WIDE("idispatch_invoke"), WIDE("INFO"), kStepDetail, S_OK, WIDE(""));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        for (int kind = 0; kind < posix_registry::kCallKinds; ++kind)
            calls[kind] += posix_registry::CallCount(static_cast<Call>(kind));
    }
    const std::vector<WString> written = ReadMultiString(key.get(), WIDE("RecentTrace"));
    // One line more than before, but never above kTraceHistoryLines: an empty history must end
    // with 1 line, and with a cap of 40 a history of 40 would stay at 40.
    const size_t expectedLines = std::min<size_t>(static_cast<size_t>(historyLines) + 1, kTraceHistoryLines);
    if (written.size() != expectedLines || written.back().find(kStepDetail) == WString::npos)
        state.SkipWithError("the step did not append its line to the history");
    // The kinds and their sum are averaged over the same iterations, so the per-kind columns of
    // PrintTraceSteps add up to its total, apart from rounding.
    double total = 0;
    for (int kind = 0; kind < posix_registry::kCallKinds; ++kind) {
        total += static_cast<double>(calls[kind]);
        state.counters[kCallNames[kind]] =
            benchmark::Counter(static_cast<double>(calls[kind]), benchmark::Counter::kAvgIterations);
    }
    state.counters["registry_calls"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

// One REG_SZ write of a snapshot-sized text on a key already open.
void RunBareWrite(benchmark::State& state) {
    posix_registry::Reset();
    const UniqueHKey key = CreateTraceKey();
    const WString text = WIDE("Invoke dispid=100 flags=0x0001");
    // Starts as an error and ends as the last write's result, so the check after the loop cannot
    // pass without a write.
    LSTATUS status = ERROR_INVALID_HANDLE;
    for (auto _ : state) {
        status = RegSetValueExW(key.get(), WIDE("LastDetail"), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(WChar)));
        benchmark::DoNotOptimize(status);
    }
    if (status != ERROR_SUCCESS) state.SkipWithError("the value was not written");
}

const int kHistories[] = {0, 20, 40};

// Builds names such as direct/Invoke or forwarded/Invoke/no-key. Register and the two printing
// functions must pass the same parts, or the lookup finds no match.
std::string Name(const std::string& family, const std::string& item, const char* variant = nullptr) {
    return family + "/" + item + (variant ? std::string("/") + variant : std::string());
}

void Register() {
    for (const CallCase& call : kCalls) {
        benchmark::RegisterBenchmark(Name("direct", call.name).c_str(), RunCall, call, nullptr);
        // The loop variable has to be a reference: &state is kept until the benchmark runs and
        // must point into kSwitchStates, not at a local copy.
        for (const SwitchState& state : kSwitchStates)
            benchmark::RegisterBenchmark(Name("forwarded", call.name, state.name).c_str(), RunCall, call, &state);
    }
    for (const SwitchState& state : kSwitchStates)
        benchmark::RegisterBenchmark(Name("switch_read", state.name).c_str(), RunSwitchRead, state);
    // Manual time leaves out the restoring of the history, which RunTraceStep does inside its
    // loop.
    for (int lines : kHistories)
        benchmark::RegisterBenchmark(Name("trace_step", std::to_string(lines)).c_str(), RunTraceStep, lines)
            ->UseManualTime();
    benchmark::RegisterBenchmark("bare_write", RunBareWrite);
}

const char* Met(double ratio, double target) { return Within(ratio, target) ? "yes" : "no"; }

// The rows whose measurements all ran.
void PrintForwarding(const MedianReporter& report) {
    std::printf(
        "| call | switch | trace steps | forwarded / direct | forwarded / (direct + switch reads) | target "
        "| met |\n|---|---|---|---|---|---|---|\n");
    for (const CallCase& call : kCalls) {
        const Measured* direct = report.Find(Name("direct", call.name));
        for (const SwitchState& state : kSwitchStates) {
            const Measured* forwarded = report.Find(Name("forwarded", call.name, state.name));
            const Measured* read = report.Find(Name("switch_read", state.name));
            // Each row needs its direct call, its forwarded call and the switch read in the same
            // state; if one has no measurement, the row is left out.
            if (!direct || !forwarded || !read) continue;
            const double overDirect = forwarded->nanoseconds / direct->nanoseconds;
            // A call with no trace steps has no switch reads to allow for, so it is held to twice
            // the direct call and the switch-reads column stays blank.
            if (call.traceSteps == 0) {
                std::printf("| %s | %s | 0 | %s | | <= 2x the direct call | %s |\n", call.name, state.name,
                            Ratio(overDirect).c_str(), Met(overDirect, 2.0));
                continue;
            }
            // The budget is the direct call plus one read per step. With 50 ns direct, 100 ns a
            // read and 2 steps it is 250 ns, so a forwarded call of 240 ns gives 0.96 against the
            // target of 1.
            const double overReads =
                forwarded->nanoseconds / (direct->nanoseconds + call.traceSteps * read->nanoseconds);
            std::printf("| %s | %s | %d | %s | %s | <= the direct call + %d switch read%s | %s |\n", call.name,
                        state.name, call.traceSteps, Ratio(overDirect).c_str(), Ratio(overReads).c_str(),
                        call.traceSteps, call.traceSteps == 1 ? "" : "s", Met(overReads, 1.0));
        }
    }
    const Measured* directNames = report.Find(Name("direct", "GetIDsOfNames"));
    if (!directNames) return;
    std::printf("\nOne switch read costs");
    const char* separator = "";
    for (const SwitchState& state : kSwitchStates) {
        if (const Measured* read = report.Find(Name("switch_read", state.name)))
            std::printf("%s %s a direct GetIDsOfNames (%s)", separator,
                        Ratio(read->nanoseconds / directNames->nanoseconds).c_str(), state.name);
        separator = ",";
    }
    std::printf(".\n");
}

// The store's own rule: a step reads the switch twice (before the snapshot,
// and again in AppendTrace, so a switch turned off mid-step keeps the line
// out) and opens the trace key twice (for the snapshot, then for the
// history), each handle closed before the next is opened: four keys.
constexpr double kKeyOpensPerStep = 4;

void PrintTraceSteps(const MedianReporter& report) {
    const Measured* write = report.Find("bare_write");
    std::printf(
        "\n| history lines | registry calls per step | open | create | query | set | close | other "
        "| keys opened (open + create) | expected | step / as many bare value writes |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int lines : kHistories) {
        const Measured* step = report.Find(Name("trace_step", std::to_string(lines)));
        if (!step || !write) continue;
        // at() throws for an unknown name, so the names used here must match kCallNames and the
        // registry_calls counter that RunTraceStep sets.
        auto count = [&](const char* name) { return step->counters.at(name); };
        const double calls = count("registry_calls");
        // The four kinds with no column of their own; with the five printed ones they cover the
        // nine in kCallNames.
        const double other = count("delete_value") + count("delete_key") + count("enum_key") + count("enum_value");
        // The expected figure is printed beside the measured one for the reader to compare; a
        // difference does not fail the run. In the last column, 12 calls in 1800 ns against writes
        // of 100 ns gives 1.5.
        std::printf("| %d | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n", lines, calls,
                    count("open"), count("create"), count("query"), count("set"), count("close"), other,
                    count("open") + count("create"), kKeyOpensPerStep,
                    Ratio(step->nanoseconds / (calls * write->nanoseconds)).c_str());
    }
}

// The module file and the Word add-in assembly beside it, as activation looks for them.
std::filesystem::path PlaceModule() {
    char pattern[] = "/tmp/kestrane-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "KestraneDOCXCOM.dll") << "placeholder";
    // Gives activation a module path inside the new folder. No file is created at that path; just
    // the assembly beside it is, with placeholder text.
    g_module = posix_module::FakeModule(FromUtf8((folder / "libKestrane.so").string()));
    return folder;
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

int main(int argc, char** argv) {
    // Comes before any benchmark runs, because activation looks for the assembly beside g_module;
    // the folder is removed after the last run.
    const std::filesystem::path folder = PlaceModule();
    if (folder.empty()) return 1;
    Register();
    benchmark::Initialize(&argc, argv);
    MedianReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    PrintForwarding(report);
    PrintTraceSteps(report);
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return report.AllRan() ? 0 : 1;
}
