// Each case of these suites is a process of its own, and ctest runs them
// side by side. Their registries are private (in memory), but the trace's
// named mutex is a lock file in XDG_RUNTIME_DIR: shared, one case's slow
// start under a sanitizer would make another's history line give way to the
// bounded wait, and its exact line count fail by chance. So each process
// takes a lock folder of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrane {
namespace {

class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrane-fault-runtime-XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
        ASSERT_EQ(0, setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateRuntimeFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

}  // namespace
}  // namespace kestrane
