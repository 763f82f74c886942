/*
 * Reads the start of a file, tells PE from ELF by the leading magic bytes, and takes machine,
 * bitness and library flag from the header fields. InspectBinary hands over just the bytes it got,
 * and the two readers check that size before they follow offsets found in the file. A file that
 * opens but matches neither format is reported as "unknown".
 */
#include "tools/kestrane-diag/binary_image.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "tools/kestrane-diag/tool_paths.h"

namespace diag {
namespace {

// A PE header lies at most a few hundred bytes in; 4 KiB covers every linker.
constexpr size_t kHeaderBytes = 4096;

// Little-endian and without a bounds check: the caller makes sure that at + 4 bytes exist. The top
// byte is widened to unsigned first, since shifting 0x80 or more by 24 would not fit an int.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Read16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

std::string MachineNumber(unsigned machine) {
    char text[24];
    std::snprintf(text, sizeof text, "machine 0x%04X", machine);
    return text;
}

BinaryImage InspectPe(const std::vector<uint8_t>& b) {
    BinaryImage image{"unknown", "", 0, false};
    uint32_t pe = Read32(b, 0x3C);
    // Comparing before subtracting keeps the unsigned difference from wrapping. The 24 bytes are
    // the signature and the file header, so the last read below, two bytes at pe + 22, stays
    // inside.
    if (pe > b.size() || b.size() - pe < 24 || Read32(b, pe) != 0x00004550) return image;  // "PE\0\0"
    image.format = "PE";
    uint16_t machine = Read16(b, pe + 4);
    uint16_t characteristics = Read16(b, pe + 22);
    image.isLibrary = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
    switch (machine) {
    case 0x014C: image.machine = "x86"; image.bits = 32; break;
    case 0x8664: image.machine = "x64"; image.bits = 64; break;
    case 0xAA64: image.machine = "arm64"; image.bits = 64; break;
    case 0x01C4: image.machine = "arm"; image.bits = 32; break;
    // An unlisted machine is shown by its number, and its bits stay 0.
    default: image.machine = MachineNumber(machine);
    }
    return image;
}

bool NamesInterpreter(const std::vector<uint8_t>& b, int bits) {
    if (bits != 32 && bits != 64) return false;
    // The fixed offsets are in range because InspectElf has already required 64 bytes.
    const size_t tableOffset = bits == 64 ? Read32(b, 32) : Read32(b, 28);  // e_phoff, low half for ELF64
    const size_t entrySize = Read16(b, bits == 64 ? 54 : 42);
    const size_t entries = Read16(b, bits == 64 ? 56 : 44);
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = tableOffset + i * entrySize;
        // The table's place and entry size come from the file, so each entry is checked before it
        // is read. With a table at 64 and entries of 56 bytes, entry 2 is read at 176.
        if (entrySize < 4 || at > b.size() || b.size() - at < 4) break;
        if (Read32(b, at) == 3) return true;  // PT_INTERP
    }
    return false;
}

BinaryImage InspectElf(const std::vector<uint8_t>& b) {
    BinaryImage image{"ELF", "", 0, false};
    if (b.size() < 64 || b[5] != 1) {  // little-endian only: every machine we ship for
        image.machine = "unreadable";
        return image;
    }
    image.bits = b[4] == 2 ? 64 : b[4] == 1 ? 32 : 0;
    // ET_DYN is a shared library, or a position-independent program: only
    // the program names an interpreter (PT_INTERP).
    image.isLibrary = Read16(b, 16) == 3 && !NamesInterpreter(b, image.bits);
    uint16_t machine = Read16(b, 18);
    switch (machine) {
    case 3: image.machine = "x86"; break;
    case 62: image.machine = "x64"; break;
    case 183: image.machine = "arm64"; break;
    default: image.machine = MachineNumber(machine);
    }
    return image;
}

}  // namespace

std::optional<BinaryImage> InspectBinary(const WString& path) {
    std::ifstream in(FileSystemPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> header(kHeaderBytes);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // A file shorter than the buffer ends the read early; cutting the buffer to the count keeps
    // its zero padding from passing as file content.
    header.resize(static_cast<size_t>(in.gcount()));
    if (header.size() >= 0x40 && header[0] == 'M' && header[1] == 'Z') return InspectPe(header);
    if (header.size() >= 4 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
        return InspectElf(header);
    return BinaryImage{"unknown", "", 0, false};
}

int ProcessBits() { return static_cast<int>(sizeof(void*) * 8); }

}  // namespace diag
