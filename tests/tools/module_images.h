#pragma once
// Module headers made byte by byte, for the checks that read them, and a
// scratch folder to lay files out as an installation would.

#include <cstdint>
#include <filesystem>
#include <string>

// A PE image of `machine` (0x014C x86, 0x8664 x64); a DLL when `dll`.
std::string PeImage(uint16_t machine, bool dll);
// An ELF image; `program` gives it an interpreter, as executables have.
std::string ElfImage(int bits, uint16_t machine, bool program);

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
