// Which class identifiers the module serves, and the module notification.

#include <gtest/gtest.h>

#include <cstring>

#include "hosts/host_table.h"
#include "platform/module.h"
#include "server/module_lifetime.h"

namespace kestrane {

namespace {

// Checks that ResolveSpec maps class identifiers to the addresses of their constant spec records,
// and that DllMain stores the module handle on process attach only. Lookups are compared by
// pointer, so an equal copy of a record would fail.
TEST(HostTableTest, EachClassResolvesToItsOwnConstantRecord) {
    const std::vector<std::pair<CLSID, const AddinSpec*>> cases = {
        {CLSID_DOCX, &DOCX_SPEC}, {CLSID_XLSX, &XLSX_SPEC}, {CLSID_PPTX, &PPTX_SPEC}};
    for (const auto& [clsid, spec] : cases) {
        EXPECT_EQ(spec, ResolveSpec(clsid));
        EXPECT_EQ(spec, ResolveSpec(clsid));
        EXPECT_EQ(0, std::memcmp(&clsid, &spec->clsid, sizeof(CLSID)));
    }
    EXPECT_EQ(WString(WIDE("KestraneXLSX.Connect")), XLSX_SPEC.managedTypeName);
    EXPECT_EQ(WString(WIDE("KestranePPTXCOM.dll")), PPTX_SPEC.managedAssemblyFile);
    EXPECT_EQ(WString(WIDE("Kestrane.DOCXCOM.Addin")), DOCX_SPEC.progId);
}

TEST(HostTableTest, IdentifiersThatDifferAnywhereResolveToNone) {
    // Flips the lowest bit of one byte per pass, so each of the 16 bytes must take part in the
    // match. A lookup that compared only the first four would still resolve from byte 4 on.
    for (int byte = 0; byte < 16; ++byte) {
        CLSID almost = CLSID_DOCX;
        reinterpret_cast<unsigned char*>(&almost)[byte] ^= 0x01;
        EXPECT_EQ(nullptr, ResolveSpec(almost)) << "byte " << byte;
    }
    EXPECT_EQ(nullptr, ResolveSpec(IID_IUnknown));
    EXPECT_EQ(nullptr, ResolveSpec(IID_IClassFactory));
}

TEST(ModuleNotificationTest, EveryReasonReturnsTrueAndOnlyAttachSavesTheHandle) {
    HMODULE saved = g_module;
    auto* other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1000));
    EXPECT_EQ(TRUE, DllMain(other, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(other, g_module);
    // Put back before the loop, so that a later reason that stored `other` would show as a change.
    g_module = saved;
    for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{DLL_PROCESS_DETACH}}) {
        EXPECT_EQ(TRUE, DllMain(other, reason, nullptr));
        EXPECT_EQ(saved, g_module);
    }
    g_module = saved;
}

}  // namespace

}  // namespace kestrane
