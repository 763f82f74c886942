// The module alone in its folder, without the host's managed assembly: every
// call that needs the add-in tries the activation again, reports the missing
// file and returns its code, without ever loading a runtime.

#include <functional>
#include <string>
#include <vector>

#include "tests/blackbox/blackbox_support.h"

namespace kestrane {

namespace {

using MissingAssemblyTest = RuntimeFreeModuleTest;

// HRESULT_FROM_WIN32 turns Win32 error 2 into 0x80070002, the same value the last test expects as
// text in the trace's LastHResult.
const HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Both pointers are borrowed from the ComPtrs of the running test, so a Faces must not be used
// after either of them is reset.
struct Faces {
    IDTExtensibility2* primary;
    IRibbonExtensibility* ribbon;
};

// The label goes into SCOPED_TRACE, so a failed check inside the shared loop names the method that
// caused it.
struct ForwardedCall {
    const char* label;
    std::function<HRESULT(const Faces&)> call;
};

// Each forwarded method once, through the slot Office uses, the dispatch
// members through both faces.
std::vector<ForwardedCall> ForwardedCalls() {
    // Static storage lets the lambdas use these two without capturing them, and keeps &custom
    // valid when the calls run after this function has returned.
    static SAFEARRAY* custom = nullptr;
    static const wchar_t* name = L"OnRibbonButton";
    return {
        {"OnConnection", [](const Faces& f) { return f.primary->OnConnection(nullptr, 1, nullptr, &custom); }},
        {"OnDisconnection", [](const Faces& f) { return f.primary->OnDisconnection(1, &custom); }},
        {"OnAddInsUpdate", [](const Faces& f) { return f.primary->OnAddInsUpdate(&custom); }},
        {"OnStartupComplete", [](const Faces& f) { return f.primary->OnStartupComplete(&custom); }},
        {"OnBeginShutdown", [](const Faces& f) { return f.primary->OnBeginShutdown(&custom); }},
        {"GetCustomUI",
         [](const Faces& f) {
             // The pointer starts as a bogus non-null value so that the null check proves the
             // callee wrote to it. It must never be dereferenced or freed.
             BSTR xml = reinterpret_cast<BSTR>(0x1);
             HRESULT hr = f.ribbon->GetCustomUI(nullptr, &xml);
             EXPECT_EQ(nullptr, xml) << "no ribbon XML after a failed activation";
             return hr;
         }},
        {"GetTypeInfoCount on the ribbon face",
         [](const Faces& f) {
             // Starting from 7 shows that the 0 was written by the call and was not just left
             // over.
             UINT count = 7;
             HRESULT hr = f.ribbon->GetTypeInfoCount(&count);
             EXPECT_EQ(0u, count);
             return hr;
         }},
        {"GetTypeInfo",
         [](const Faces& f) {
             // Seeded with a bogus pointer for the same reason as the ribbon XML: a failed call
             // has to clear its out parameter.
             ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x1);
             HRESULT hr = f.primary->GetTypeInfo(0, 0, &info);
             EXPECT_EQ(nullptr, info) << "no type information after a failed activation";
             return hr;
         }},
        {"GetIDsOfNames",
         [](const Faces& f) {
             LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
             DISPID id = 0;
             return f.primary->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
         }},
        {"Invoke on the ribbon face",
         [](const Faces& f) {
             DISPPARAMS none = {};
             return f.ribbon->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
         }},
    };
}

// Word's add-in is made once and both of its faces are used for the whole table. A cached failure
// would show up as a missing or shortened trace from the second call on.
TEST_F(MissingAssemblyTest, EveryForwardedCallRetriesAndReportsTheMissingFile) {
    ComPtr<IDTExtensibility2> primary = module().CreateAddin(kWord);
    ASSERT_TRUE(primary);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, primary->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    const std::wstring assembly = copy().AssemblyPath(kWord);
    // These are the steps of one complete attempt in order, compared as a whole, so an extra,
    // missing or reordered step fails the test.
    const std::vector<Step> attempt = {
        {L"INFO", L"managed_load_start", L"Beginning managed add-in activation.", S_OK},
        {L"INFO", L"managed_load_paths", assembly, S_OK},
        {L"ERROR", L"managed_load_missing_assembly", assembly, kFileNotFound},
    };
    // One object throughout: each call after the first shows the retry.
    for (const ForwardedCall& forwarded : ForwardedCalls()) {
        SCOPED_TRACE(forwarded.label);
        // Without clearing, the steps of creating the object and of earlier calls would still be
        // in the trace, and the exact comparison below would fail.
        ClearTrace(kWord);
        EXPECT_EQ(CodeText(kFileNotFound), CodeText(forwarded.call({primary.get(), ribbon.get()})));
        EXPECT_EQ(attempt, TraceSteps(kWord)) << "the whole attempt, and no forwarding step";
        EXPECT_EQ(assembly, TraceValue(kWord, L"ExpectedManagedAssemblyPath"));
    }
    // The ribbon face holds a reference of its own. It has to go first, or the AddRef below would
    // return 3 instead of 2.
    ribbon.reset();
    EXPECT_EQ(2u, primary->AddRef()) << "failed attempts take no reference";
    EXPECT_EQ(1u, primary->Release());
    EXPECT_EQ(0u, primary->Release());
    // The two explicit releases have already brought the count from 2 to 0, so the ComPtr must
    // give up its pointer or its destructor would release a dead object.
    primary.detach();
    EXPECT_EQ(S_OK, module().CanUnloadNow());
}

// A null out pointer is refused with E_POINTER before activation starts. The trace is cleared
// after the object is created, so a trace key found at the end could only come from these two
// calls.
TEST_F(MissingAssemblyTest, OutPointerChecksComeBeforeActivation) {
    ComPtr<IDTExtensibility2> primary = module().CreateAddin(kWord);
    ASSERT_TRUE(primary);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, primary->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    ClearTrace(kWord);
    EXPECT_EQ(E_POINTER, ribbon->GetCustomUI(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, primary->GetTypeInfoCount(nullptr));
    EXPECT_FALSE(TraceKeyPresent(kWord)) << "nothing was attempted";
}

// One call per host is enough here. The trace is not cleared, so it may begin with creation steps,
// and only its last step is compared.
TEST_F(MissingAssemblyTest, EachHostLooksForItsOwnAssembly) {
    for (const Host* host : kHosts) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(host->tag)));
        ComPtr<IDTExtensibility2> addin = module().CreateAddin(*host);
        ASSERT_TRUE(addin);
        SAFEARRAY* custom = nullptr;
        EXPECT_EQ(kFileNotFound, addin->OnStartupComplete(&custom));
        const std::vector<Step> steps = TraceSteps(*host);
        // An empty vector has no back(), so the test must stop here rather than go on to the
        // comparison.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ((Step{L"ERROR", L"managed_load_missing_assembly", copy().AssemblyPath(*host), kFileNotFound}),
                  steps.back());
        EXPECT_EQ(std::wstring(L"managed_load_missing_assembly"), TraceValue(*host, L"LastStage"));
        EXPECT_EQ(std::wstring(L"0x80070002"), TraceValue(*host, L"LastHResult"));
    }
}

}  // namespace

}  // namespace kestrane
