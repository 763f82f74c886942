// libmono reached only through a library dlopen()ed RTLD_LOCAL: the runtime
// must put libmono into the global scope itself, or Mono's own native
// library cannot find it and every activation fails.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kestrane {

namespace {

using ProbeActivate = int32_t (*)(const char16_t*, const char16_t*, const char16_t*, int32_t*, char16_t*, int32_t);

WString FixturePath(const std::string& relative) {
    return FromUtf8(std::string(KESTRANE_FIXTURES_DIR) + "/" + relative);
}

TEST(MonoInALocalScopeLibrary, ActivatesAndLeavesLibmonoGlobal) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "mono_jit_init_version"), nullptr) << "this program must not link Mono";
    void* probe = dlopen(KESTRANE_LOCAL_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    auto activate = reinterpret_cast<ProbeActivate>(dlsym(probe, "KestraneProbeActivate"));
    ASSERT_NE(activate, nullptr);

    WString module = FixturePath("module");
    WString assembly = FixturePath("module/KestraneTestAddins.dll");
    int32_t hresult = 0;
    char16_t errorText[4096];
    int32_t step = activate(module.c_str(), assembly.c_str(), u"KestraneTest.Connect", &hresult, errorText, 4096);

    EXPECT_EQ(step, 0) << "code 0x" << std::hex << hresult << ": " << ToUtf8(errorText);
    EXPECT_EQ(hresult, 0);
    EXPECT_NE(dlsym(RTLD_DEFAULT, "mono_jit_init_version"), nullptr);
}

}  // namespace

}  // namespace kestrane
