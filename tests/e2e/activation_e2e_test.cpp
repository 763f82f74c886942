// Installations that cannot activate, through the module (libKestrane.so, or
// Kestrane.dll under Wine, in Kestrane's own build) with real add-ins on Mono: where each one stops,
// with which code and detail, and that the failed attempt holds nothing, so
// the next call starts over. The codes are the same on both runtimes.

#include "tests/e2e/fake_office.h"
#include "tests/e2e/installation.h"

namespace kestrane {

namespace {

const std::string kTypeName = Utf8(kInstalledHost.managedTypeName);

struct BrokenInstallation {
    const char* name;
    std::filesystem::path (*addin)();  // null: nothing in the add-in's place
    const char* lastStage;
    uint32_t hresult;
    const char* detailPart;  // held by the last step's detail; null: the detail is the assembly path
    int connectsPerAttempt;  // Connect objects the add-in's constructor saw per attempt
};

const BrokenInstallation kBrokenInstallations[] = {
    {"AddinMissing", nullptr, "managed_load_missing_assembly", 0x80070002, nullptr, 0},
    {"AddinIsNoAssembly", &NotAnAssembly, "managed_load_exception", 0x8007000B, "BadImageFormatException", 0},
    {"TypeAbsent", [] { return AddinOf("MissingType"); }, "managed_load_exception", 0x80131522, kTypeName.c_str(), 0},
    {"TypeNameDiffersInCase", [] { return AddinOf("WrongCase"); }, "managed_load_exception", 0x80131522,
     kTypeName.c_str(), 0},
    {"ConstructorThrows", [] { return AddinOf("ThrowingConstructor"); }, "managed_load_exception", 0x80131604,
     "the end-to-end Connect refuses to be created", 1},
    {"NoRibbonInterface", [] { return AddinOf("NoRibbon"); }, "managed_qi_ribbon", 0x80004002, kTypeName.c_str(), 1},
};

// Names the case in test listings, which ctest keeps as the test's name.
void PrintTo(const BrokenInstallation& broken, std::ostream* out) { *out << broken.name; }

class BrokenInstallationTest : public InstallationTest, public ::testing::WithParamInterface<BrokenInstallation> {};

const std::vector<std::string> kAttempt = {"INFO managed_load_start", "INFO managed_load_paths"};

TEST_P(BrokenInstallationTest, StopsWhereTheTraceSaysHoldsNothingAndTriesAgainOnTheNextCall) {
    const BrokenInstallation& broken = GetParam();
    Install(broken.addin ? broken.addin() : std::filesystem::path());
    if (IsSkipped() || HasFatalFailure()) return;

    FakeOfficeObject application, addInInstance;
    SAFEARRAY* custom = nullptr;
    {
        ComPtr<IDTExtensibility2> shim = CreateShim();
        ASSERT_TRUE(shim);
        EXPECT_EQ(static_cast<HRESULT>(broken.hresult),
                  shim->OnConnection(&application, ext_cm_Startup, &addInInstance, &custom));

        std::vector<std::string> expected = {"INFO dll_get_class_object", "INFO class_factory_create_instance",
                                             "INFO shim_ctor"};
        expected.insert(expected.end(), kAttempt.begin(), kAttempt.end());
        expected.push_back(std::string("ERROR ") + broken.lastStage);
        EXPECT_EQ(expected, Steps());

        const std::vector<diag::TraceLine> trace = Trace();
        ASSERT_EQ(expected.size(), trace.size());
        EXPECT_EQ(Utf8(AssemblyPath()), trace[4].detail);
        const diag::TraceLine& last = trace.back();
        EXPECT_EQ(static_cast<HRESULT>(broken.hresult), last.hr);
        const std::string detailPart = broken.detailPart ? broken.detailPart : Utf8(AssemblyPath());
        EXPECT_NE(std::string::npos, last.detail.find(detailPart)) << last.detail;

        // No Connect object survives the attempt: the next call makes a new one.
        EXPECT_EQ(static_cast<HRESULT>(broken.hresult), shim->OnStartupComplete(&custom));
        expected.insert(expected.end(), kAttempt.begin(), kAttempt.end());
        expected.push_back(std::string("ERROR ") + broken.lastStage);
        EXPECT_EQ(expected, Steps());
        EXPECT_EQ(std::vector<std::string>(2 * broken.connectsPerAttempt, "constructed"), Journal());
    }
    // Nothing was forwarded, so Office's objects were never handed on.
    EXPECT_EQ(0, application.References());
    EXPECT_EQ(0, addInInstance.References());
    EXPECT_EQ(S_OK, CanUnloadNow());
}

INSTANTIATE_TEST_SUITE_P(Mono, BrokenInstallationTest, ::testing::ValuesIn(kBrokenInstallations),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
