// ShimAssemblyResolver as the runtime uses it: through activation, and looked
// into by the test add-ins' probe from inside the runtime.

#include "hosts/office_interfaces.h"
#include "platform/unique_bstr.h"
#include "tests/managed/managed_fixture.h"

namespace kestrane {

namespace {

UniqueBstr Bstr(WStringView text) { return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

std::string Text(const UniqueBstr& text) {
    return text ? ToUtf8(WStringView(text.get(), SysStringLen(text.get()))) : std::string("<none>");
}

TEST(ShimAssemblyResolver, FindsADependencyThatOnlyTheShimFolderHolds) {
    Attempt attempt;
    Activate(FixturePath("module"), FixturePath("elsewhere/KestraneTestDependent.dll"), u"KestraneDependent.Connect",
             attempt);
    ASSERT_EQ(attempt.step, ActivationStep::Created) << ToUtf8(attempt.errorText);

    // The greeting is computed by the dependency's own code.
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(Query(attempt.unknown, IID_IRibbonExtensibility, ribbon), S_OK);
    UniqueBstr xml;
    ASSERT_EQ(ribbon->GetCustomUI(nullptr, xml.put()), S_OK);
    EXPECT_EQ(Text(xml), "found through the shim's resolver");
}

TEST(ShimAssemblyResolver, KeepsTheLatestFolderAndSubscribesOnce) {
    Attempt first;
    ComPtr<IActivationProbe> firstProbe;
    ActivateProbe(FixturePath("module"), first, firstProbe);
    Attempt second;
    ComPtr<IActivationProbe> probe;
    ActivateProbe(FixturePath("second-module"), second, probe);

    UniqueBstr directory;
    int32_t handlers = 0;
    ASSERT_EQ(probe->BaseDirectory(directory.put()), S_OK);
    ASSERT_EQ(probe->HandlerCount(&handlers), S_OK);
    EXPECT_EQ(Text(directory), ToUtf8(FixturePath("second-module")));
    EXPECT_EQ(handlers, 1);
}

// Two add-ins of one process can activate on two threads at once; the
// handler must still be subscribed once, or every dependency would be
// loaded twice over.
TEST(ShimAssemblyResolver, SubscribesOnceWhenThreadsEnsureAtTheSameInstant) {
    Attempt attempt;
    ComPtr<IActivationProbe> probe;
    ActivateProbe(FixturePath("module"), attempt, probe);
    int32_t most = 0;
    ASSERT_EQ(probe->MostHandlersAfterConcurrentEnsure(FixturePath("module").c_str(), 8, 200, &most), S_OK);
    EXPECT_EQ(most, 1);
}

class ResolverFixture : public testing::Test {
protected:
    void SetUp() override { ActivateProbe(FixturePath("module"), attempt_, probe_); }

    // The file Resolve loaded for `requestedName` with BaseDirectory `folder`,
    // "<none>" when it gave back none, "<raised>" when the request raised.
    std::string ResolveFrom(const WChar* folder, WStringView requestedName) {
        EXPECT_EQ(probe_->Ensure(folder), S_OK);
        UniqueBstr name = Bstr(requestedName);
        UniqueBstr location;
        if (FAILED(probe_->Resolve(name.get(), location.put()))) return "<raised>";
        return Text(location);
    }

    Attempt attempt_;
    ComPtr<IActivationProbe> probe_;
};

struct RequestCase {
    const char* name;
    std::u16string requestedName;
    const char* loads;  // below the fixtures folder, or null for nothing
};

std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.name; }

class ResolverRequest : public ResolverFixture, public testing::WithParamInterface<RequestCase> {};

// resolver/base is the folder; decoys lie where a resolver that joined the
// request into a path would find them: resolver/ and resolver/base/sub/.
// Mono's AssemblyName itself refuses most names that carry a path and raises,
// which goes back to the runtime; either way nothing may be loaded.
TEST_P(ResolverRequest, LoadsOnlySimpleNamePlusDllFromItsFolder) {
    const RequestCase& c = GetParam();
    WString folder = FixturePath("resolver/base");
    std::string result = ResolveFrom(folder.c_str(), c.requestedName);
    if (c.loads != nullptr) {
        EXPECT_EQ(result, ToUtf8(FixturePath(c.loads)));
    } else {
        EXPECT_TRUE(result == "<none>" || result == "<raised>") << "loaded " << result;
    }
}

const std::u16string kOutside = FixturePath("resolver/KestraneTestOutside");

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolverRequest,
    testing::Values(
        RequestCase{"SimpleName", u"KestraneTestResolvable", "resolver/base/KestraneTestResolvable.dll"},
        RequestCase{"VersionCultureAndTokenAreNotCompared",
                    u"KestraneTestResolvable, Version=9.9.9.9, Culture=neutral, PublicKeyToken=0123456789abcdef",
                    "resolver/base/KestraneTestResolvable.dll"},
        RequestCase{"FullNameOfAFileThatIsNotThere",
                    u"KestraneTestAbsent, Version=1.0.0.0, Culture=en-US, PublicKeyToken=0123456789abcdef", nullptr},
        RequestCase{"ParentFolder", u"../KestraneTestOutside", nullptr},
        RequestCase{"ParentFolderWindowsStyle", u"..\\KestraneTestOutside", nullptr},
        RequestCase{"RootedPath", kOutside, nullptr}, RequestCase{"SubFolder", u"sub/KestraneTestNested", nullptr},
        RequestCase{"SubFolderWindowsStyle", u"sub\\KestraneTestNested", nullptr}),
    [](const testing::TestParamInfo<RequestCase>& param) { return std::string(param.param.name); });

TEST_F(ResolverFixture, NoneEmptyOrBlankFolderResolvesNothing) {
    for (const WChar* folder : {static_cast<const WChar*>(nullptr), u"", u"   \t"}) {
        EXPECT_EQ(ResolveFrom(folder, u"KestraneTestResolvable"), "<none>");
    }
}

struct FileNameCase {
    const char* name;
    std::u16string simpleName;
    bool plain;
};

std::ostream& operator<<(std::ostream& out, const FileNameCase& c) { return out << c.name; }

class ResolverFileName : public ResolverFixture, public testing::WithParamInterface<FileNameCase> {};

// The rule behind the refusals, on names Mono's parser would never let through.
TEST_P(ResolverFileName, AcceptsOnlyAPlainFileName) {
    const FileNameCase& c = GetParam();
    UniqueBstr name = Bstr(c.simpleName);
    int32_t plain = -1;
    ASSERT_EQ(probe_->IsPlainFileName(name.get(), &plain), S_OK);
    EXPECT_EQ(plain, c.plain ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolverFileName,
                         testing::Values(FileNameCase{"SimpleName", u"KestraneTestResolvable", true},
                                         FileNameCase{"DottedName", u"Kestrane.Test.Resolvable", true},
                                         FileNameCase{"Empty", u"", false}, FileNameCase{"CurrentFolder", u".", false},
                                         FileNameCase{"ParentFolder", u"..", false},
                                         FileNameCase{"ParentThenName", u"../Outside", false},
                                         FileNameCase{"ParentThenNameWindowsStyle", u"..\\Outside", false},
                                         FileNameCase{"RootedUnix", u"/tmp/Outside", false},
                                         FileNameCase{"RootedWindows", u"C:\\Windows\\Outside", false},
                                         FileNameCase{"ForwardSeparator", u"sub/Nested", false},
                                         FileNameCase{"BackSeparator", u"sub\\Nested", false},
                                         FileNameCase{"EmbeddedNul", std::u16string(u"Name\0.dll", 9), false}),
                         [](const testing::TestParamInfo<FileNameCase>& param) {
                             return std::string(param.param.name);
                         });

// Two products in one process each have a resolver, and the runtime asks
// each in turn until one answers: a resolver leaves a request to the other
// product when the other's folder holds the requester more closely than any
// of its own. The folder in use is module/, which holds the dependency; the
// requester is elsewhere/KestraneTestDependent.dll.
struct ProductsCase {
    const char* name;
    const char* ownFolders;    // below the fixtures folder, '|' between them; the last is in use
    const char* otherFolders;  // the other product's, likewise
    bool withRequester;
    bool answered;
};

std::ostream& operator<<(std::ostream& out, const ProductsCase& c) { return out << c.name; }

class ResolverAmongProducts : public ResolverFixture, public testing::WithParamInterface<ProductsCase> {};

WString FixturePaths(std::string_view relatives) {
    WString paths;
    for (size_t start = 0; start < relatives.size();) {
        const size_t end = std::min(relatives.find('|', start), relatives.size());
        if (!paths.empty()) paths += u'|';
        paths += FixturePath(relatives.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

TEST_P(ResolverAmongProducts, AnswersUnlessTheRequesterIsTheOtherProducts) {
    const ProductsCase& c = GetParam();
    UniqueBstr name = Bstr(u"KestraneTestDependency");
    UniqueBstr requester = Bstr(c.withRequester ? FixturePath("elsewhere/KestraneTestDependent.dll") : WString());
    UniqueBstr own = Bstr(FixturePaths(c.ownFolders));
    UniqueBstr other = Bstr(FixturePaths(c.otherFolders));
    UniqueBstr location;
    ASSERT_EQ(probe_->ResolveAmongProducts(name.get(), requester.get(), own.get(), other.get(), location.put()), S_OK);
    EXPECT_EQ(Text(location), c.answered ? ToUtf8(FixturePath("module/KestraneTestDependency.dll")) : "<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolverAmongProducts,
    testing::Values(ProductsCase{"RequesterInTheOthersFolder", "module", "elsewhere", true, false},
                    ProductsCase{"RequesterOutsideEveryProduct", "module", "second-module", true, true},
                    ProductsCase{"NoRequester", "module", "elsewhere", false, true},
                    ProductsCase{"OwnFolderInsideTheOthers", "elsewhere|module", ".", true, true},
                    ProductsCase{"OthersFolderInsideOwn", ".|module", "elsewhere", true, false}),
    [](const testing::TestParamInfo<ProductsCase>& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
