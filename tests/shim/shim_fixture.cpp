/*
 * Gives each shim test a module of its own and turns the trace history into values that can be
 * compared. SetUp makes a temporary folder, points g_module into it and places the Word assembly
 * there, so that code looking beside the module finds it. CreateShim then goes through a class
 * factory as a COM caller would, and Steps and StageSequence read back what was traced. TearDown
 * checks for leaked objects, handles and Connect references before it restores the global state
 * that SetUp replaced.
 */
#include "tests/shim/shim_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/testing/modules.h"

namespace kestrane {

std::ostream& operator<<(std::ostream& out, const TracedStep& step) {
    return out << "[" << step.status << "] " << step.stage << " :: " << step.detail << " :: " << step.hr;
}

// Whatever stands before the first " [" is dropped. A line ending in "[INFO] shim_ctor :: Native
// shim object constructed. :: 0x00000000" gives the status INFO, the stage shim_ctor, the sentence
// as detail and the code as hr.
std::vector<TracedStep> Steps(const AddinSpec& spec) {
    std::vector<TracedStep> steps;
    for (const WString& wide : RecentTrace(spec)) {
        std::string line = ToUtf8(wide);
        TracedStep step;
        size_t open = line.find(" [");
        size_t close = line.find("] ", open);
        if (open == std::string::npos || close == std::string::npos) {
            step.stage = line;  // unparseable: shows up whole in a failed comparison
            steps.push_back(step);
            continue;
        }
        step.status = line.substr(open + 2, close - open - 2);
        std::string rest = line.substr(close + 2);
        size_t first = rest.find(" :: ");
        // Searching from the end keeps a detail that itself contains " :: " in one piece. With a
        // single separator both positions are equal, so the detail stays empty and the text after
        // it becomes hr.
        size_t last = rest.rfind(" :: ");
        step.stage = rest.substr(0, first);
        step.hr = last == std::string::npos ? "" : rest.substr(last + 4);
        if (first != last) step.detail = rest.substr(first + 4, last - first - 4);
        steps.push_back(step);
    }
    return steps;
}

std::vector<std::string> StageSequence(const AddinSpec& spec) {
    std::vector<std::string> sequence;
    for (const TracedStep& step : Steps(spec)) sequence.push_back(step.status + " " + step.stage);
    return sequence;
}

void ShimTest::SetUp() {
    RegistryTest::SetUp();
    // A writable array, because mkdtemp puts the name it chose over the X characters.
    char pattern[] = "/tmp/kestrane-shim-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory_ = pattern;
    savedModule_ = g_module;
    g_module = posix_module::FakeModule(FromUtf8(directory_ + "/libKestrane.so"));
    runtime().Reset();
    SetSwitch(DOCX_SPEC, true);
    PlaceAssembly(true);
    objectCountAtStart_ = g_objectCount.load();
}

void ShimTest::TearDown() {
    // These checks read the fake runtime's records, so they must come before Reset. They are
    // EXPECT and not ASSERT so that the cleanup below runs even when one fails.
    EXPECT_EQ(objectCountAtStart_, g_objectCount.load()) << "a shim object outlived its test";
    EXPECT_TRUE(runtime().liveHandles.empty()) << "a managed object handle was never released";
    for (const auto& connect : runtime().connects) EXPECT_EQ(0, connect->references) << "a Connect reference leaked";
    runtime().Reset();
    g_module = savedModule_;
    std::filesystem::remove_all(directory_);
    RegistryTest::TearDown();
}

void ShimTest::PlaceAssembly(bool present) {
    if (present) std::ofstream(AssemblyPath()) << "placeholder";
    else std::filesystem::remove(AssemblyPath());
}

ComPtr<IDTExtensibility2> ShimTest::CreateShim(const AddinSpec& host) {
    ComPtr<IClassFactory> factory;
    // Compares addresses and not contents: a spec that merely shares its class id with one from
    // the table still gets a factory built for itself.
    if (ResolveSpec(host.clsid) == &host) {
        EXPECT_EQ(S_OK, DllGetClassObject(host.clsid, IID_IClassFactory, factory.put_void()));
    } else {
        factory.attach(new ShimClassFactory(host));
    }
    ComPtr<IDTExtensibility2> shim;
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDTExtensibility2, shim.put_void()));
    }
    // Null when creation failed. ASSERT cannot be used in a function that returns a value, so a
    // caller may go on with an empty pointer after the recorded failure.
    return shim;
}

}  // namespace kestrane
