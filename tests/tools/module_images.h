#pragma once
// Module headers made byte by byte, for the checks that read them, and a
// scratch folder to lay files out as an installation would.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace kestrane {

// A PE image of `machine` (0x014C x86, 0x8664 x64); a DLL when `dll`.
std::string PeImage(uint16_t machine, bool dll);
// An ELF image; `program` gives it an interpreter, as executables have.
std::string ElfImage(int bits, uint16_t machine, bool program);

// A VS_VERSIONINFO resource: the fixed part with `fileVersion` and
// `productVersion` (four numbers each) and one string table (US English,
// Unicode) with `strings`.
struct VersionResourceParts {
    uint16_t fileVersion[4] = {1, 2, 3, 4};
    uint16_t productVersion[4] = {1, 2, 0, 0};
    std::vector<std::pair<std::string, std::string>> strings = {{"CompanyName", "Kestrane"},
                                                                {"FileVersion", "1.2.3.4"}};
};
std::string VersionResource(const VersionResourceParts& parts);

// A PE image whose headers, section table and resource tree are laid out as
// a linker lays them out (one .rsrc section, file alignment 512), so that
// Windows' own version API and code signing tools read it. The resource
// tree holds `versionResource` as RT_VERSION #1 when it is not empty, under
// `resourceType` when that is given instead. `certificateTable` (the
// security directory's bytes) is appended at an 8-byte boundary.
struct PeImageParts {
    uint16_t machine = 0x8664;
    bool dll = true;
    std::string versionResource;
    uint32_t resourceType = 16;
    std::string certificateTable;
};
std::string PeImageWithResources(const PeImageParts& parts);

// The fields of the image above, for tests that damage them.
inline constexpr size_t kImageResourceStart = 0x200;  // the section's file offset (its RVA is 0x1000)
size_t DirectoryEntryOffset(uint16_t machine, int index);

// A DisabledItems value as Office writes it: type, the byte lengths of the
// path and the name (NUL included), then both in UTF-16LE.
std::vector<uint8_t> DisabledItemBytes(uint32_t type, WStringView path, WStringView name);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A fresh folder, removed with everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` inside the folder, as UTF-8 text for a command line.
    std::string File(const char* name) const;

private:
    std::filesystem::path path_;
};

}  // namespace kestrane
