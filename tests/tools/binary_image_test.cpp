// Telling a module's format, machine and bitness from its header.

#include <gtest/gtest.h>

#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/binary_image.h"

namespace {

TEST(BinaryImageTest, ReadsFormatMachineAndKind) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* format;
        const char* machine;
        int bits;
        bool isLibrary;
    };
    const Case cases[] = {
        {"PE x86 DLL", PeImage(0x014C, true), "PE", "x86", 32, true},
        {"PE x64 DLL", PeImage(0x8664, true), "PE", "x64", 64, true},
        {"PE x64 program", PeImage(0x8664, false), "PE", "x64", 64, false},
        {"PE arm64 DLL", PeImage(0xAA64, true), "PE", "arm64", 64, true},
        {"PE of another machine", PeImage(0x0200, true), "PE", "machine 0x0200", 0, true},
        {"ELF64 library", ElfImage(64, 62, false), "ELF", "x64", 64, true},
        {"ELF64 program", ElfImage(64, 62, true), "ELF", "x64", 64, false},
        {"ELF32 library", ElfImage(32, 3, false), "ELF", "x86", 32, true},
        {"MZ without a PE header", std::string("MZ") + std::string(100, '\0'), "unknown", "", 0, false},
        {"PE header offset beyond the file", std::string("MZ") + std::string(58, '\0') + std::string("\xFF\xFF\0\0", 4) +
                                                 std::string(64, '\0'),
         "unknown", "", 0, false},
        {"text", "Windows Registry Editor Version 5.00", "unknown", "", 0, false},
        {"empty file", "", "unknown", "", 0, false},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(folder.path() / "image", c.bytes);
        auto image = diag::InspectBinary(FromUtf8(folder.File("image")));
        ASSERT_TRUE(image);
        EXPECT_EQ(c.format, image->format);
        EXPECT_EQ(c.machine, image->machine);
        EXPECT_EQ(c.bits, image->bits);
        EXPECT_EQ(c.isLibrary, image->isLibrary);
    }
    EXPECT_FALSE(diag::InspectBinary(FromUtf8(folder.File("absent"))));
}

TEST(BinaryImageTest, TheFakeServerIsALibraryOfThisProcess) {
    auto image = diag::InspectBinary(FromUtf8(FakeServerPath()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isLibrary);
    EXPECT_EQ(diag::ProcessBits(), image->bits);
    auto program = diag::InspectBinary(FromUtf8(TestProgramPath()));
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->isLibrary);
}

}  // namespace
