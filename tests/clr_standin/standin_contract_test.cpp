// The stand-in itself, called directly: the refusals the hosting
// documentation names, the activation helper's parse of its argument and the
// record offsets that managed/ActivationRecord.cs writes down (taken from
// there, not from the native header the stand-in uses, so the two cannot
// drift apart unseen), and the faults it journals for a handle freed wrongly.
// The suites against the module rely on all of it.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <corerror.h>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

// The hosting interfaces by slot, declared from the documentation. Outside
// the anonymous namespace: an interface there with no implementation in this
// program would let the compiler take every call through it as unreachable.
struct IClrRuntimeInfoSlots : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Slot3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFCLSID clsid, REFIID riid, void** ppUnk) = 0;
};
struct IClrMetaHostSlots : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetRuntime(LPCWSTR version, REFIID riid, void** runtime) = 0;
};
struct IClrRuntimeHostSlots : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Slot10() = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecuteInDefaultAppDomain(LPCWSTR assemblyPath, LPCWSTR typeName,
                                                                LPCWSTR methodName, LPCWSTR argument,
                                                                DWORD* returnValue) = 0;
};

namespace {

constexpr CLSID kClsidMetaHost = {0x9280188D, 0x0E8E, 0x4867, {0xB3, 0x0C, 0x7F, 0xA8, 0x38, 0x84, 0xE8, 0xDE}};
constexpr IID kIidMetaHost = {0xD332DB9E, 0xB9B3, 0x4125, {0x82, 0x07, 0xA1, 0x48, 0x84, 0xF5, 0x32, 0x16}};
constexpr CLSID kClsidMetaHostPolicy = {0x2EBCD49A, 0x1B47, 0x4A61, {0xB1, 0x3A, 0x4A, 0x03, 0x70, 0x1E, 0x59, 0x4B}};
constexpr IID kIidRuntimeInfo = {0xBD39D1D2, 0xBA2F, 0x486A, {0x89, 0xB0, 0xB4, 0xB0, 0xCB, 0x46, 0x68, 0x91}};
constexpr CLSID kClsidRuntimeHost = {0x90F1A06E, 0x7712, 0x4762, {0x86, 0xB5, 0x7A, 0x5E, 0xBA, 0x6B, 0xDB, 0x02}};
constexpr IID kIidRuntimeHost = {0x90F1A06C, 0x7712, 0x4762, {0x86, 0xB5, 0x7A, 0x5E, 0xBA, 0x6B, 0xDB, 0x02}};
constexpr CLSID kClsidCorRuntimeHost = {0xCB2F6723, 0xAB3A, 0x11D2, {0x9C, 0x40, 0x00, 0xC0, 0x4F, 0xA3, 0x0A, 0x3E}};
constexpr IID kIidCorRuntimeHost = {0xCB2F6722, 0xAB3A, 0x11D2, {0x9C, 0x40, 0x00, 0xC0, 0x4F, 0xA3, 0x0A, 0x3E}};

using CreateInstanceFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

CreateInstanceFunction StandinCreateInstance() {
    return reinterpret_cast<CreateInstanceFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"mscoree.dll"), "CLRCreateInstance")));
}

// One reference on a hosting interface, released at the end.
template <typename Interface>
struct Held {
    void* raw = nullptr;
    ~Held() {
        if (raw) get()->Release();
    }
    Interface* get() const { return static_cast<Interface*>(raw); }
    void** put() { return &raw; }
};

// A test with the stand-in loaded and a journal of its own; no module.
class StandinContractTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadStandinByFullPath();
        if (HasFatalFailure()) return;
        folder_ = ScratchFolder(CurrentTestName());
        journal_ = std::make_unique<Journal>(folder_);
    }
    void TearDown() override {
        journal_.reset();
        RemoveFolder(folder_);
    }
    const Journal& journal() const { return *journal_; }
    std::vector<std::string> Faults() const {
        std::vector<std::string> faults;
        for (const JournalLine& line : journal_->From("fault")) faults.push_back(line.text);
        return faults;
    }

    // The runtime host, reached as the documentation says.
    IClrRuntimeHostSlots* RuntimeHost() {
        Held<IClrMetaHostSlots> metaHost;
        Held<IClrRuntimeInfoSlots> runtimeInfo;
        EXPECT_EQ(S_OK, StandinCreateInstance()(kClsidMetaHost, kIidMetaHost, metaHost.put()));
        if (!metaHost.get()) return nullptr;
        EXPECT_EQ(S_OK, metaHost.get()->GetRuntime(L"v4.0.30319", kIidRuntimeInfo, runtimeInfo.put()));
        if (!runtimeInfo.get()) return nullptr;
        EXPECT_EQ(S_OK, runtimeInfo.get()->GetInterface(kClsidRuntimeHost, kIidRuntimeHost, host_.put()));
        return host_.get();
    }

private:
    std::wstring folder_;
    std::unique_ptr<Journal> journal_;
    Held<IClrRuntimeHostSlots> host_;
};

// ---- the documented refusals

struct Refusal {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
};

HRESULT ViaMetaHost(const std::function<HRESULT(IClrMetaHostSlots*)>& call) {
    Held<IClrMetaHostSlots> metaHost;
    const HRESULT hr = StandinCreateInstance()(kClsidMetaHost, kIidMetaHost, metaHost.put());
    return FAILED(hr) ? hr : call(metaHost.get());
}

HRESULT ViaRuntimeInfo(const std::function<HRESULT(IClrRuntimeInfoSlots*)>& call) {
    return ViaMetaHost([&](IClrMetaHostSlots* metaHost) {
        Held<IClrRuntimeInfoSlots> runtimeInfo;
        const HRESULT hr = metaHost->GetRuntime(L"v4.0.30319", kIidRuntimeInfo, runtimeInfo.put());
        return FAILED(hr) ? hr : call(runtimeInfo.get());
    });
}

// Sources: learn.microsoft.com, the CLRCreateInstance, ICLRMetaHost::GetRuntime
// and ICLRRuntimeInfo::GetInterface pages (E_POINTER; the supported
// combinations), ".NET Framework initialization errors" (a version not found
// is CLR_E_SHIM_RUNTIMELOAD), and COM's rules for an unsupported class
// (DllGetClassObject: CLASS_E_CLASSNOTAVAILABLE) and interface (E_NOINTERFACE).
const Refusal kRefusals[] = {
    {"CreateInstanceWithoutOutPointer", [] { return StandinCreateInstance()(kClsidMetaHost, kIidMetaHost, nullptr); },
     E_POINTER},
    {"CreateInstanceOfAClassNotServed",
     [] {
         void* out = nullptr;
         return StandinCreateInstance()(kClsidMetaHostPolicy, kIidMetaHost, &out);
     },
     CLASS_E_CLASSNOTAVAILABLE},
    {"CreateInstanceForAnotherInterface",
     [] {
         void* out = nullptr;
         return StandinCreateInstance()(kClsidMetaHost, kIidRuntimeInfo, &out);
     },
     E_NOINTERFACE},
    {"GetRuntimeOfAVersionNotInstalled",
     [] {
         return ViaMetaHost([](IClrMetaHostSlots* metaHost) {
             void* out = nullptr;
             return metaHost->GetRuntime(L"v2.0.50727", kIidRuntimeInfo, &out);
         });
     },
     CLR_E_SHIM_RUNTIMELOAD},
    {"GetRuntimeWithoutVersion",
     [] {
         return ViaMetaHost([](IClrMetaHostSlots* metaHost) {
             void* out = nullptr;
             return metaHost->GetRuntime(nullptr, kIidRuntimeInfo, &out);
         });
     },
     E_POINTER},
    {"GetRuntimeForAnotherInterface",
     [] {
         return ViaMetaHost([](IClrMetaHostSlots* metaHost) {
             void* out = nullptr;
             return metaHost->GetRuntime(L"v4.0.30319", kIidMetaHost, &out);
         });
     },
     E_NOINTERFACE},
    {"GetInterfaceOfTheLegacyHost",
     [] {
         return ViaRuntimeInfo([](IClrRuntimeInfoSlots* runtimeInfo) {
             void* out = nullptr;
             return runtimeInfo->GetInterface(kClsidCorRuntimeHost, kIidCorRuntimeHost, &out);
         });
     },
     CLASS_E_CLASSNOTAVAILABLE},
    {"GetInterfaceOfTheRuntimeHostForAnotherInterface",
     [] {
         return ViaRuntimeInfo([](IClrRuntimeInfoSlots* runtimeInfo) {
             void* out = nullptr;
             return runtimeInfo->GetInterface(kClsidRuntimeHost, kIidCorRuntimeHost, &out);
         });
     },
     E_NOINTERFACE},
    {"GetInterfaceWithoutOutPointer",
     [] {
         return ViaRuntimeInfo([](IClrRuntimeInfoSlots* runtimeInfo) {
             return runtimeInfo->GetInterface(kClsidRuntimeHost, kIidRuntimeHost, nullptr);
         });
     },
     E_POINTER},
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class StandinRefusalTest : public StandinContractTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StandinRefusalTest, RefusesAsDocumented) {
    EXPECT_EQ(Hex(GetParam().expected), Hex(GetParam().call()));
    EXPECT_EQ(std::vector<std::string>{}, Faults());
}

INSTANTIATE_TEST_SUITE_P(Standin, StandinRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- the helper's argument and record

// managed/ActivationRecord.cs: the offsets of every field, x86 then x64.
struct ManagedRecordLayout {
    size_t size, moduleDirectory, assemblyPath, typeName, step, hresult, errorText, errorTextLength, reserved, unknown,
        objectHandle;
};
constexpr ManagedRecordLayout kManagedRecord = sizeof(void*) == 4
                                                   ? ManagedRecordLayout{40, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36}
                                                   : ManagedRecordLayout{64, 0, 8, 16, 24, 28, 32, 40, 44, 48, 56};

// The helper beside the caller, as the stand-in requires; only its presence counts.
class HelperBesideThisProgram {
public:
    HelperBesideThisProgram() {
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        path_ = program;
        path_ = path_.substr(0, path_.find_last_of(L'\\') + 1) + L"Kestrane.Activation.dll";
        WriteTextFile(path_, "placeholder for the helper");
    }
    ~HelperBesideThisProgram() { DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

struct ArgumentText {
    const char* name;
    // The record's address as text; "%" stands for its digits in lower case, "%U" in upper case.
    const wchar_t* pattern;
    bool accepted;
};

// NativeAddress.TryParse: hexadecimal digits of either case and nothing else, leading zeros allowed.
const ArgumentText kArgumentTexts[] = {
    {"LowerCaseDigits", L"%", true},
    {"UpperCaseDigits", L"%U", true},
    {"LeadingZeros", L"0000%", true},
    {"HexPrefix", L"0x%", false},
    {"LeadingBlank", L" %", false},
    {"TrailingBlank", L"% ", false},
    {"Sign", L"+%", false},
    {"Empty", L"", false},
    {"Zero", L"0", false},
    {"SeventeenDigits", L"10000000000000000", false},
};

void PrintTo(const ArgumentText& text, std::ostream* out) { *out << text.name; }

class ActivateArgumentTest : public StandinContractTest, public ::testing::WithParamInterface<ArgumentText> {};

TEST_P(ActivateArgumentTest, ParsedAsTheManagedHelperParsesIt) {
    const ArgumentText& text = GetParam();
    HelperBesideThisProgram helper;
    IClrRuntimeHostSlots* host = RuntimeHost();
    ASSERT_NE(nullptr, host);

    // A record as the managed helper lays it out, every byte marked.
    alignas(8) unsigned char record[64];
    std::memset(record, 0xCC, sizeof record);
    const wchar_t* moduleDirectory = L"C:\\no such folder";
    const wchar_t* assemblyPath = L"C:\\no such folder\\KestraneDOCXCOM.dll";
    const wchar_t* typeName = L"KestraneDOCX.Connect";
    std::memcpy(record + kManagedRecord.moduleDirectory, &moduleDirectory, sizeof(void*));
    std::memcpy(record + kManagedRecord.assemblyPath, &assemblyPath, sizeof(void*));
    std::memcpy(record + kManagedRecord.typeName, &typeName, sizeof(void*));

    wchar_t lower[32], upper[32];
    std::swprintf(lower, std::size(lower), L"%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record)));
    std::swprintf(upper, std::size(upper), L"%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record)));
    std::wstring argument = text.pattern;
    const size_t mark = argument.find(L'%');
    if (mark != std::wstring::npos) {
        const bool upperCase = mark + 1 < argument.size() && argument[mark + 1] == L'U';
        argument.replace(mark, upperCase ? 2 : 1, upperCase ? upper : lower);
    }

    DWORD returned = 0x12345678;
    ASSERT_EQ(Hex(S_OK),
              Hex(host->ExecuteInDefaultAppDomain(helper.Path().c_str(), L"Kestrane.Activation.ManagedActivation",
                                                  L"Activate", argument.c_str(), &returned)));
    if (!text.accepted) {
        EXPECT_EQ(Hex(E_INVALIDARG), Hex(static_cast<HRESULT>(returned)));
        for (size_t i = 3 * sizeof(void*); i < sizeof record; ++i) ASSERT_EQ(0xCC, record[i]) << "byte " << i;
    } else {
        EXPECT_EQ(0u, returned);
        auto field32 = [&](size_t offset) {
            int32_t value;
            std::memcpy(&value, record + offset, sizeof value);
            return value;
        };
        auto fieldPointer = [&](size_t offset) {
            void* value;
            std::memcpy(&value, record + offset, sizeof value);
            return value;
        };
        // The file is not there: MissingAssembly, every other out field cleared, Reserved untouched.
        EXPECT_EQ(1, field32(kManagedRecord.step));
        EXPECT_EQ(0, field32(kManagedRecord.hresult));
        EXPECT_EQ(nullptr, fieldPointer(kManagedRecord.errorText));
        EXPECT_EQ(0, field32(kManagedRecord.errorTextLength));
        EXPECT_EQ(static_cast<int32_t>(0xCCCCCCCC), field32(kManagedRecord.reserved));
        EXPECT_EQ(nullptr, fieldPointer(kManagedRecord.unknown));
        EXPECT_EQ(nullptr, fieldPointer(kManagedRecord.objectHandle));
        for (size_t i = kManagedRecord.size; i < sizeof record; ++i) ASSERT_EQ(0xCC, record[i]) << "byte " << i;
    }
    EXPECT_EQ(std::vector<std::string>{}, Faults());
}

INSTANTIATE_TEST_SUITE_P(Standin, ActivateArgumentTest, ::testing::ValuesIn(kArgumentTexts),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- what the stand-in itself reports as broken

TEST_F(StandinContractTest, AHelperNotBesideItsCallerIsAFault) {
    IClrRuntimeHostSlots* host = RuntimeHost();
    ASSERT_NE(nullptr, host);
    DWORD returned = 0x12345678;
    EXPECT_EQ(Hex(COR_E_FILENOTFOUND), Hex(host->ExecuteInDefaultAppDomain(L"C:\\elsewhere\\Kestrane.Activation.dll",
                                                                           L"Kestrane.Activation.ManagedActivation",
                                                                           L"Activate", L"1234", &returned)));
    EXPECT_EQ(0x12345678u, returned) << "a failed call sets no return value";
    ASSERT_EQ(1u, Faults().size());
    EXPECT_NE(std::string::npos, Faults()[0].find("not the helper beside its caller")) << Faults()[0];
}

TEST_F(StandinContractTest, UnknownTypeAndMethodAreTheRuntimesRefusals) {
    HelperBesideThisProgram helper;
    IClrRuntimeHostSlots* host = RuntimeHost();
    ASSERT_NE(nullptr, host);
    DWORD returned = 0x12345678;
    EXPECT_EQ(Hex(COR_E_TYPELOAD),
              Hex(host->ExecuteInDefaultAppDomain(helper.Path().c_str(), L"Kestrane.Activation.managedactivation",
                                                  L"Activate", L"1234", &returned)));
    EXPECT_EQ(Hex(COR_E_MISSINGMETHOD),
              Hex(host->ExecuteInDefaultAppDomain(helper.Path().c_str(), L"Kestrane.Activation.ManagedActivation",
                                                  L"activate", L"1234", &returned)));
    EXPECT_EQ(0x12345678u, returned);
    EXPECT_EQ(std::vector<std::string>{}, Faults());
}

TEST_F(StandinContractTest, FreeingAHandleTwiceOrOneNeverGivenOutIsAFault) {
    HelperBesideThisProgram helper;
    IClrRuntimeHostSlots* host = RuntimeHost();
    ASSERT_NE(nullptr, host);
    const std::wstring folder = ScratchFolder(CurrentTestName() + L"-addin");
    const std::wstring assemblyPath = folder + L"\\KestraneDOCXCOM.dll";
    WriteStandinAssembly(assemblyPath, {"KestraneDOCX.Connect"});
    alignas(8) unsigned char record[64] = {};
    const wchar_t* moduleDirectory = folder.c_str();
    const wchar_t* assembly = assemblyPath.c_str();
    const wchar_t* typeName = L"KestraneDOCX.Connect";
    std::memcpy(record + kManagedRecord.moduleDirectory, &moduleDirectory, sizeof(void*));
    std::memcpy(record + kManagedRecord.assemblyPath, &assembly, sizeof(void*));
    std::memcpy(record + kManagedRecord.typeName, &typeName, sizeof(void*));
    wchar_t address[32];
    std::swprintf(address, std::size(address), L"%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record)));
    DWORD returned = 1;
    ASSERT_EQ(S_OK, host->ExecuteInDefaultAppDomain(helper.Path().c_str(), L"Kestrane.Activation.ManagedActivation",
                                                    L"Activate", address, &returned));
    ASSERT_EQ(0u, returned);
    int32_t step;
    std::memcpy(&step, record + kManagedRecord.step, sizeof step);
    ASSERT_EQ(0, step) << "Created";
    IUnknown* unknown;
    void* handle;
    std::memcpy(&unknown, record + kManagedRecord.unknown, sizeof unknown);
    std::memcpy(&handle, record + kManagedRecord.objectHandle, sizeof handle);
    ASSERT_NE(nullptr, unknown);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0u, unknown->Release());

    wchar_t handleText[32];
    std::swprintf(handleText, std::size(handleText), L"%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    const wchar_t* const type = L"Kestrane.Activation.ManagedActivation";
    ASSERT_EQ(S_OK,
              host->ExecuteInDefaultAppDomain(helper.Path().c_str(), type, L"ReleaseHandle", handleText, &returned));
    EXPECT_EQ(0u, returned);
    EXPECT_EQ(std::vector<std::string>{}, Faults());
    ASSERT_EQ(S_OK,
              host->ExecuteInDefaultAppDomain(helper.Path().c_str(), type, L"ReleaseHandle", handleText, &returned));
    EXPECT_EQ(Hex(COR_E_INVALIDOPERATION), Hex(static_cast<HRESULT>(returned)));
    ASSERT_EQ(S_OK, host->ExecuteInDefaultAppDomain(helper.Path().c_str(), type, L"ReleaseHandle", L"abcd", &returned));
    EXPECT_EQ(Hex(COR_E_INVALIDOPERATION), Hex(static_cast<HRESULT>(returned)));
    const std::vector<std::string> faults = Faults();
    ASSERT_EQ(2u, faults.size());
    EXPECT_NE(std::string::npos, faults[0].find("freed already")) << faults[0];
    EXPECT_NE(std::string::npos, faults[1].find("no handle the helper gave out")) << faults[1];
    // A call through the released IUnknown is journaled, not run.
    EXPECT_EQ(0u, unknown->AddRef());
    ASSERT_EQ(3u, Faults().size());
    EXPECT_NE(std::string::npos, Faults()[2].find("after the final release")) << Faults()[2];
    RemoveFolder(folder);
}

}  // namespace

}  // namespace kestrane
