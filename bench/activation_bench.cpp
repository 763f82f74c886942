// Activation on Mono: the first forwarded call of a fresh process, from its
// start to managed_load_complete, against loading the same assembly and
// creating the same Connect object with Mono's embedding API directly, up to
// the same three COM interfaces. Two more ways tell the shares apart: the
// activation helper run straight from the embedding API (the native shim's
// share), and the direct way preceded by the one file call the helper makes
// (Mono's own one-time cost of its first file call). Each first activation
// runs in a process of its own (Mono starts once per process); the program
// runs itself for those. Afterwards, in this process, further activations
// are timed once Mono is warm.
//
// The shim is the core and Mono runtime libKestrane.so is linked from,
// linked into this program, so that the time can stop where activation ends:
// a forwarded call runs EnsureManagedLoaded first, and that returns right
// after tracing managed_load_complete.
//
//   kestrane_activation_bench [benchmark flags]   the whole comparison, as a table
//   kestrane_activation_bench first WAY           one first activation, in nanoseconds;
//                                                 WAY: shim, helper, direct, direct-with-file-call

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/object.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "hosts/host_table.h"
#include "platform/com_ptr.h"
#include "platform/managed_helper.h"
#include "platform/module.h"
#include "platform/testing/modules.h"
#include "server/entry_points.h"
#include "shim/shim_addin.h"

// The process's environment, which the children inherit: the system's name, outside the namespace.
extern char** environ;

namespace kestrane {

namespace {

const std::string kModuleDirectory = KESTRANE_OUTPUT_DIR;
const std::string kAddinAssembly = kModuleDirectory + "/KestraneDOCXCOM.dll";
constexpr const char* kConnectNamespace = "KestraneDOCX";
constexpr const char* kConnectClass = "Connect";
constexpr int kFirstCallRuns = 15;
constexpr double kTarget = 1.1;

// The shim takes itself for libKestrane.so in the output folder, so it finds
// the helper and the sample add-in there, as the shipped module would.
void PlaceShimInOutputFolder() { g_module = posix_module::FakeModule(FromUtf8(kModuleDirectory + "/libKestrane.so")); }

ComPtr<IDTExtensibility2> CreateShim() {
    ComPtr<IClassFactory> factory;
    ComPtr<IDTExtensibility2> addin;
    if (DllGetClassObject(CLSID_DOCX, IID_IClassFactory, factory.put_void()) == S_OK)
        factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin.put_void());
    return addin;
}

// What Office's first call, OnConnection, runs before it forwards.
HRESULT Activate(IDTExtensibility2* addin) { return static_cast<ShimAddin*>(addin)->EnsureManagedLoaded(); }

// The call that started the activation goes on to the add-in itself.
HRESULT ForwardOnConnection(IDTExtensibility2* addin) {
    SAFEARRAY* custom = nullptr;
    return addin->OnConnection(nullptr, ext_cm_Startup, nullptr, &custom);
}

// The object as a native caller needs it: created, then its COM IUnknown
// taken with Marshal.GetIUnknownForObject and asked for the three
// interfaces the shim holds. True when all of that worked.
bool CreateDirectly(MonoDomain* domain) {
    MonoAssembly* assembly = mono_domain_assembly_open(domain, kAddinAssembly.c_str());
    MonoClass* type =
        assembly ? mono_class_from_name(mono_assembly_get_image(assembly), kConnectNamespace, kConnectClass) : nullptr;
    MonoClass* marshal = mono_class_from_name(mono_get_corlib(), "System.Runtime.InteropServices", "Marshal");
    MonoMethod* getUnknown = marshal ? mono_class_get_method_from_name(marshal, "GetIUnknownForObject", 1) : nullptr;
    if (type == nullptr || getUnknown == nullptr) return false;
    MonoObject* connect = mono_object_new(domain, type);
    MonoObject* exception = nullptr;
    mono_runtime_object_init(connect);
    void* arguments[] = {connect};
    MonoObject* boxed = mono_runtime_invoke(getUnknown, nullptr, arguments, &exception);
    if (exception != nullptr || boxed == nullptr) return false;
    ComPtr<IUnknown> unknown;
    unknown.attach(*static_cast<IUnknown**>(mono_object_unbox(boxed)));
    ComPtr<IDTExtensibility2> extensibility;
    ComPtr<IRibbonExtensibility> ribbon;
    ComPtr<IDispatch> dispatch;
    return unknown && unknown->QueryInterface(IID_IDTExtensibility2, extensibility.put_void()) == S_OK &&
           unknown->QueryInterface(IID_IRibbonExtensibility, ribbon.put_void()) == S_OK &&
           unknown->QueryInterface(IID_IDispatch, dispatch.put_void()) == S_OK;
}

// System.IO.File.Exists on the add-in's path, as the helper's first step
// makes it: Mono's first file call, on which it loads libmono-native.
bool FirstFileCall(MonoDomain* domain) {
    MonoClass* file = mono_class_from_name(mono_get_corlib(), "System.IO", "File");
    MonoMethod* exists = file ? mono_class_get_method_from_name(file, "Exists", 1) : nullptr;
    if (exists == nullptr) return false;
    void* arguments[] = {mono_string_new(domain, kAddinAssembly.c_str())};
    MonoObject* exception = nullptr;
    MonoObject* found = mono_runtime_invoke(exists, nullptr, arguments, &exception);
    return exception == nullptr && found != nullptr && *static_cast<MonoBoolean*>(mono_object_unbox(found));
}

// What the shim's runtime does, without the shim: the helper's Activate
// called with a record; true when it created the object.
bool ActivateThroughHelper(MonoDomain* domain) {
    const std::string helperPath = kModuleDirectory + "/" + ToUtf8(kActivationHelperFile);
    MonoAssembly* helper = mono_domain_assembly_open(domain, helperPath.c_str());
    MonoClass* type =
        helper ? mono_class_from_name(mono_assembly_get_image(helper), ToUtf8(kActivationHelperNamespace).c_str(),
                                      ToUtf8(kActivationHelperClass).c_str())
               : nullptr;
    MonoMethod* activate = type ? mono_class_get_method_from_name(type, ToUtf8(kActivateMethod).c_str(), 1) : nullptr;
    if (activate == nullptr) return false;
    const WString directory = FromUtf8(kModuleDirectory);
    const WString assembly = FromUtf8(kAddinAssembly);
    const WString typeName = DOCX_SPEC.managedTypeName;
    ActivationRecord record = MakeActivationRecord({directory.c_str(), assembly.c_str(), typeName.c_str()});
    void* arguments[] = {mono_string_new(domain, AddressText(&record).c_str())};
    MonoObject* exception = nullptr;
    MonoObject* returned = mono_runtime_invoke(activate, nullptr, arguments, &exception);
    ComPtr<IUnknown> unknown;
    unknown.attach(static_cast<IUnknown*>(record.unknown));
    return exception == nullptr && returned != nullptr &&
           record.step == static_cast<int32_t>(ActivationStep::Created) && unknown;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One first activation in this fresh process; prints its nanoseconds.
int RunFirst(const std::string& way) {
    double seconds = 0;
    bool created = false;
    if (way == "shim") {
        PlaceShimInOutputFolder();
        ComPtr<IDTExtensibility2> addin = CreateShim();
        if (!addin) return 1;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT activated = Activate(addin.get());
        seconds = SecondsSince(start);
        created = activated == S_OK && ForwardOnConnection(addin.get()) == S_OK;
    } else {
        const auto start = std::chrono::steady_clock::now();
        mono_config_parse(nullptr);
        MonoDomain* domain = mono_jit_init_version("Kestrane", "v4.0.30319");
        if (way == "helper") created = domain && ActivateThroughHelper(domain);
        else if (way == "direct") created = domain && CreateDirectly(domain);
        else created = domain && FirstFileCall(domain) && CreateDirectly(domain);
        seconds = SecondsSince(start);
    }
    if (!created) {
        std::fprintf(stderr, "%s: %s.%s from %s was not created\n", way.c_str(), kConnectNamespace, kConnectClass,
                     kAddinAssembly.c_str());
        return 1;
    }
    std::printf("%.0f\n", seconds * 1e9);
    return 0;
}

enum Way { kShim, kHelper, kDirect, kDirectWithFileCall, kWays };
const char* const kWayNames[kWays] = {"shim", "helper", "direct", "direct-with-file-call"};

// Runs `self first <way>` and reads the nanoseconds it prints; false when it failed.
bool RunFirstInChild(const char* self, const char* way, double& nanoseconds) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("first"), const_cast<char*>(way), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t got = spawned == 0 ? read(pipeEnds[0], text, sizeof text - 1) : -1;
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        got <= 0)
        return false;
    nanoseconds = std::strtod(text, nullptr);
    return true;
}

// The median of `kFirstCallRuns` fresh processes of each way, taken in turns
// so that a slow moment of the machine falls on all of them.
bool MeasureFirstCalls(const char* self, double (&medians)[kWays]) {
    std::vector<double> times[kWays];
    for (int run = 0; run < kFirstCallRuns; ++run) {
        for (int way = 0; way < kWays; ++way) {
            double nanoseconds = 0;
            if (!RunFirstInChild(self, kWayNames[way], nanoseconds)) return false;
            times[way].push_back(nanoseconds);
        }
    }
    for (int way = 0; way < kWays; ++way) {
        std::sort(times[way].begin(), times[way].end());
        medians[way] = times[way][kFirstCallRuns / 2];
    }
    return true;
}

// Once Mono runs: a new shim object's activation, against creating the object directly.
void WarmShim(benchmark::State& state) {
    for (auto _ : state) {
        ComPtr<IDTExtensibility2> addin = CreateShim();
        const auto start = std::chrono::steady_clock::now();
        const HRESULT activated = addin ? Activate(addin.get()) : E_FAIL;
        state.SetIterationTime(SecondsSince(start));
        if (activated != S_OK) {
            state.SkipWithError("the shim did not activate the add-in");
            break;
        }
    }
}

void WarmDirect(benchmark::State& state) {
    MonoDomain* domain = mono_get_root_domain();
    for (auto _ : state) {
        if (!CreateDirectly(domain)) {
            state.SkipWithError("Mono did not create the object");
            break;
        }
    }
}

}  // namespace

}  // namespace kestrane

using namespace kestrane;

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "first") == 0) return RunFirst(argv[2]);

    double firstCalls[kWays] = {};
    if (!MeasureFirstCalls(argv[0], firstCalls)) {
        std::fprintf(stderr, "a first activation failed; run '%s first WAY' to see why\n", argv[0]);
        return 1;
    }

    // Mono starts in this process through the shim's first activation.
    PlaceShimInOutputFolder();
    ComPtr<IDTExtensibility2> first = CreateShim();
    if (!first || Activate(first.get()) != S_OK) return 1;
    benchmark::RegisterBenchmark("warm/shim", WarmShim)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("warm/direct", WarmDirect)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();

    const double shimOverDirect = firstCalls[kShim] / firstCalls[kDirect];
    std::printf(
        "| activation | through the shim / Mono directly | the helper run directly / Mono directly "
        "| through the shim / (Mono directly after one file call) | target | met |\n"
        "|---|---|---|---|---|---|\n");
    std::printf(
        "| first forwarded call of a process, to managed_load_complete (median of %d processes each) "
        "| %s | %s | %s | <= %.1fx | %s |\n",
        kFirstCallRuns, Ratio(shimOverDirect).c_str(), Ratio(firstCalls[kHelper] / firstCalls[kDirect]).c_str(),
        Ratio(firstCalls[kShim] / firstCalls[kDirectWithFileCall]).c_str(), kTarget,
        Within(shimOverDirect, kTarget) ? "yes" : "no");
    const Measured* shim = report.Find("warm/shim");
    const Measured* direct = report.Find("warm/direct");
    if (shim && direct)
        std::printf("| a further shim object's activation, Mono already running | %s | | | | |\n",
                    Ratio(shim->nanoseconds / direct->nanoseconds).c_str());
    return report.AllRan() ? 0 : 1;
}
