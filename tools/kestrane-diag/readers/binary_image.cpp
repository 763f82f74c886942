/*
 * Tells from a file's bytes what kind of module it is, whether this process could load it, and
 * which version and signature a PE carries. InspectBinary reads only the first kHeaderBytes and
 * sorts them by magic number into InspectPe or InspectElf; LoadableHere and WhyNotLoadableHere
 * judge the result. InspectPeDetails needs the whole file: ReadLayout maps its sections and
 * directories, then VersionResource finds the data that ParseVersionResource decodes. The first
 * path checks sizes before plain indexing, the second reads through ByteReader, which answers none
 * past the end.
 */
#include "tools/kestrane-diag/readers/binary_image.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/file_system.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/readers/byte_reader.h"
#include "tools/kestrane-diag/readers/code_signature.h"

namespace kestrane::diag {
namespace {

// A PE header lies at most a few hundred bytes in; 4 KiB covers every linker.
constexpr size_t kHeaderBytes = 4096;

// Unchecked, unlike ByteReader: the caller must know that the four bytes at `at` exist. The top
// byte is made unsigned before its shift, since as an int it could reach the sign bit. Bytes 50 45
// 00 00 give 0x00004550.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Read16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

std::string MachineNumber(unsigned machine) {
    // Ten fixed characters, at most eight hex digits and the NUL make 19, so 24 is enough.
    char text[24];
    std::snprintf(text, sizeof text, "machine 0x%04X", machine);
    return text;
}

// Needs at least 0x40 bytes, which InspectBinary makes sure of, because the offset at 0x3C is read
// before any check here. The bitness follows from the machine number, not from the optional
// header.
BinaryImage InspectPe(const std::vector<uint8_t>& b) {
    BinaryImage image{"unknown", "", 0, false};
    uint32_t pe = Read32(b, 0x3C);
    // `pe` must be known to lie within the buffer before the unsigned subtraction, which would
    // otherwise wrap. The 24 bytes are the 4-byte signature and the 20-byte COFF header, whose
    // last field is the one read at pe + 22.
    if (pe > b.size() || b.size() - pe < 24 || Read32(b, pe) != 0x00004550) return image;  // "PE\0\0"
    image.format = "PE";
    uint16_t machine = Read16(b, pe + 4);
    uint16_t characteristics = Read16(b, pe + 22);
    image.isLibrary = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
    switch (machine) {
    case 0x014C:
        image.machine = "x86";
        image.bits = 32;
        break;
    case 0x8664:
        image.machine = "x64";
        image.bits = 64;
        break;
    case 0xAA64:
        image.machine = "arm64";
        image.bits = 64;
        break;
    case 0x01C4:
        image.machine = "arm";
        image.bits = 32;
        break;
    // An unlisted machine keeps 0 bits, so LoadableHere turns it down.
    default: image.machine = MachineNumber(machine);
    }
    return image;
}

// Walks the program headers. A 64-bit ELF header has the table's offset at 32, the entry size at
// 54 and the count at 56; a 32-bit one has them at 28, 42 and 44. InspectElf has already made sure
// of 64 bytes, so these reads fit.
bool NamesInterpreter(const std::vector<uint8_t>& b, int bits) {
    if (bits != 32 && bits != 64) return false;
    const size_t tableOffset = bits == 64 ? Read32(b, 32) : Read32(b, 28);  // e_phoff, low half for ELF64
    const size_t entrySize = Read16(b, bits == 64 ? 54 : 42);
    const size_t entries = Read16(b, bits == 64 ? 56 : 44);
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = tableOffset + i * entrySize;
        // Entry size and count come from the file, so each step is checked before it is read. With
        // a table at 64 and 56-byte entries, entry 1 is looked for at 120.
        if (entrySize < 4 || at > b.size() || b.size() - at < 4) break;
        if (Read32(b, at) == 3) return true;  // PT_INTERP
    }
    return false;
}

BinaryImage InspectElf(const std::vector<uint8_t>& b) {
    BinaryImage image{"ELF", "", 0, false};
    // 64 bytes is a whole ELF64 header, so the fixed offsets used from here on need no check of
    // their own.
    if (b.size() < 64 || b[5] != 1) {  // little-endian only: every machine we ship for
        image.machine = "unreadable";
        return image;
    }
    // A class other than 1 or 2 leaves 0 bits, which also makes NamesInterpreter answer false
    // without reading.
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

// The parts of a PE image the details need: where its sections lie in the
// file and its data directories.
struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
};

struct PeLayout {
    // A view, not a copy: the bytes given to ReadLayout must outlive the layout.
    ByteReader file;
    std::vector<Section> sections;
    size_t directories = 0;  // file offset of the data directory table
    uint32_t directoryCount = 0;

    // A data directory's address and size; none when the image has fewer.
    std::optional<std::pair<uint32_t, uint32_t>> Directory(uint32_t index) const {
        // ReadLayout has already cut directoryCount to what fits the optional header. Entries take
        // 8 bytes, so entry 2 starts 16 bytes in.
        if (index >= directoryCount) return std::nullopt;
        auto address = file.U32(directories + 8 * index);
        auto size = file.U32(directories + 8 * index + 4);
        if (!address || !size) return std::nullopt;
        return std::make_pair(*address, *size);
    }

    // The file offset of `count` bytes at the relative virtual address `rva`,
    // when they lie whole inside one section's data in the file.
    std::optional<size_t> FileOffset(uint32_t rva, uint32_t count) const {
        for (const Section& s : sections) {
            if (rva < s.virtualAddress) continue;
            // Widened to 64 bits so that sums of numbers from the file cannot wrap. In a section
            // at address 0x2000 with file offset 0x600, rva 0x2010 is 0x10 in and gives 0x610.
            const uint64_t into = uint64_t{rva} - s.virtualAddress;
            // Bytes past rawSize have no place in the file, even where the loaded image has them.
            if (into + count > s.rawSize) continue;
            const uint64_t offset = uint64_t{s.rawOffset} + into;
            if (!file.Holds(static_cast<size_t>(offset), count)) return std::nullopt;
            return static_cast<size_t>(offset);
        }
        return std::nullopt;
    }
};

constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSecurityDirectory = 4;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

std::optional<PeLayout> ReadLayout(std::string_view bytes) {
    PeLayout layout{ByteReader(bytes), {}, 0, 0};
    const ByteReader& b = layout.file;
    // The size test comes first because it covers the plain indexing of `bytes`.
    if (b.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return std::nullopt;
    const auto pe = b.U32(0x3C);
    if (!pe || b.U32(*pe) != 0x00004550u) return std::nullopt;
    const auto sectionCount = b.U16(*pe + 6);
    const auto optionalSize = b.U16(*pe + 20);
    const size_t optional = size_t{*pe} + 24;
    const auto magic = b.U16(optional);
    if (!sectionCount || !optionalSize || !magic) return std::nullopt;
    // PE32 keeps its data directories at 96 bytes in, PE32+ at 112.
    const size_t countAt = *magic == 0x20B ? optional + 108 : optional + 92;
    if (*magic != 0x10B && *magic != 0x20B) return std::nullopt;
    // A count outside the optional header leaves the image with no directories, but its sections
    // are still read.
    if (auto count = b.U32(countAt); count && countAt + 4 <= optional + *optionalSize) {
        layout.directories = countAt + 4;
        // A PE32+ optional header of 240 bytes has room for (240 - 112) / 8 = 16 entries. A larger
        // stated count is cut to that, so Directory does not run on into the section table.
        const uint32_t room = static_cast<uint32_t>((optional + *optionalSize - layout.directories) / 8);
        layout.directoryCount = *count < room ? *count : room;
    }
    // The section table begins where the optional header ends by its stated size, 40 bytes to an
    // entry.
    const size_t table = optional + *optionalSize;
    for (size_t i = 0; i < *sectionCount; ++i) {
        const size_t at = table + 40 * i;
        auto virtualSize = b.U32(at + 8), virtualAddress = b.U32(at + 12), rawSize = b.U32(at + 16),
             rawOffset = b.U32(at + 20);
        // A table that is cut short keeps the sections read before the cut.
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) break;
        layout.sections.push_back({*virtualAddress, *virtualSize, *rawOffset, *rawSize});
    }
    return layout;
}

// The data of the first RT_VERSION resource: type, then the first name, then
// the first language. Offsets inside the resource tree are from its start.
std::optional<std::string_view> VersionResource(const PeLayout& layout, std::string& problem) {
    const auto directory = layout.Directory(kResourceDirectory);
    if (!directory || directory->first == 0 || directory->second == 0) {
        problem = "no version resource";
        return std::nullopt;
    }
    // 16 bytes are the fixed header of a resource directory; its entries are checked as they are
    // read.
    const auto start = layout.FileOffset(directory->first, 16);
    if (!start) {
        problem = "the resource directory lies outside the file";
        return std::nullopt;
    }
    const ByteReader& b = layout.file;
    // Entries of the directory at `offset`: named ones first, then those with an ID.
    auto findEntry = [&](uint32_t offset, std::optional<uint32_t> id) -> std::optional<uint32_t> {
        const size_t at = *start + offset;
        // The two counts close the 16-byte header and the 8-byte entries follow it, so entry 2 is
        // at 32.
        auto named = b.U16(at + 12), ids = b.U16(at + 14);
        if (!named || !ids) return std::nullopt;
        for (uint32_t i = 0; i < uint32_t{*named} + *ids; ++i) {
            auto name = b.U32(at + 16 + 8 * i), target = b.U32(at + 16 + 8 * i + 4);
            if (!name || !target) return std::nullopt;
            // A set high bit means the entry goes by a name string, so it cannot match an ID.
            // Without an `id` the first entry of either kind is taken.
            if (id && ((*name & 0x80000000u) != 0 || *name != *id)) continue;
            return *target;
        }
        return std::nullopt;
    };
    uint32_t offset = 0;
    // Three levels: type, name, language; a subdirectory has the high bit set.
    // Each level's offset must lead further in, so a loop in the tree ends.
    for (int level = 0; level < 3; ++level) {
        auto target = findEntry(offset, level == 0 ? std::optional<uint32_t>(kVersionResourceType) : std::nullopt);
        if (!target) {
            // Only a missing type means that the file has no version; a type with nothing below it
            // is damage.
            problem = level == 0 ? "no version resource" : "the version resource is damaged";
            return std::nullopt;
        }
        // A clear high bit marks a leaf, accepted only at the third level. The leaf gives its data
        // as an address in the image, not an offset in the tree, so it goes back through
        // FileOffset.
        if ((*target & 0x80000000u) == 0) {
            if (level != 2) break;
            offset = *target;
            auto rva = b.U32(*start + offset), size = b.U32(*start + offset + 4);
            if (!rva || !size) break;
            auto data = layout.FileOffset(*rva, *size);
            if (!data) break;
            return b.Slice(*data, *size);
        }
        const uint32_t next = *target & 0x7FFFFFFFu;
        if (next <= offset) break;
        offset = next;
    }
    problem = "the version resource is damaged";
    return std::nullopt;
}

std::string VersionNumber(uint32_t most, uint32_t least) {
    return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." + std::to_string(least >> 16) + "." +
           std::to_string(least & 0xFFFF);
}

// One node of the version tree: wLength, wValueLength, wType, a key in
// UTF-16 with its NUL, padding to 4 bytes, the value, padding, children.
struct VersionNode {
    size_t start = 0;
    size_t end = 0;  // start + wLength
    uint16_t valueLength = 0;
    uint16_t type = 0;
    WString key;
    // Padding can put this past `end` when the node has no value; ValueText allows for that.
    size_t value = 0;  // where the value starts
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays.
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// `limit` is the parent's end, so a child cannot reach beyond its parent. Refusing a length below
// the 6-byte header also guarantees that ForEachChild moves forward at each step.
std::optional<VersionNode> ReadNode(const ByteReader& b, size_t at, size_t limit) {
    const auto length = b.U16(at), valueLength = b.U16(at + 2), type = b.U16(at + 4);
    if (!length || !valueLength || !type || *length < 6 || at + *length > limit) return std::nullopt;
    VersionNode node{at, at + *length, *valueLength, *type, {}, 0};
    size_t cursor = at + 6;
    for (;;) {
        auto unit = b.U16(cursor);
        // The key has to end, NUL included, inside the node.
        if (!unit || cursor + 2 > node.end) return std::nullopt;
        cursor += 2;
        if (*unit == 0) break;
        node.key.push_back(static_cast<WChar>(*unit));
    }
    // In the root, the 6-byte header and "VS_VERSION_INFO" with its NUL (32 bytes) end at 38, so
    // the value starts at 40.
    node.value = Align4(cursor);
    return node;
}

// The value's bytes; a text value (type 1) counts its length in UTF-16 units.
size_t ValueBytes(const VersionNode& node) { return node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength; }

// Children start after the value, each at a 4-byte boundary.
template <typename Visit>
bool ForEachChild(const ByteReader& b, const VersionNode& parent, Visit visit) {
    // A root value of 52 bytes at 40 puts the first child at 92.
    size_t at = Align4(parent.value + ValueBytes(parent));
    while (at + 6 <= parent.end) {
        auto child = ReadNode(b, at, parent.end);
        // Children visited before the damaged one have already had their effect; the caller
        // decides whether that matters.
        if (!child) return false;
        visit(*child);
        at = Align4(child->end);
    }
    return true;
}

std::string ValueText(const ByteReader& b, const VersionNode& node) {
    const size_t available = node.value <= node.end ? node.end - node.value : 0;
    // The stated length is cut to what the node holds, and the text below to its first NUL, so
    // neither a neighbour's bytes nor the terminator get into the string.
    const size_t bytes = std::min(ValueBytes(node), available);
    auto slice = b.Slice(node.value, bytes);
    if (!slice) return "";
    WString text = FromUtf16Le(*slice);
    return ToUtf8(text.substr(0, text.find(WChar{0})));
}

std::optional<FileVersion> ParseVersionResource(std::string_view data, std::string& problem) {
    const ByteReader b(data);
    auto root = ReadNode(b, 0, data.size());
    if (!root || root->key != WIDE("VS_VERSION_INFO")) {
        problem = "the version resource is damaged";
        return std::nullopt;
    }
    FileVersion version;
    // The test that follows has to precede the unchecked dereferences below it: 52 bytes at the
    // value cover the version fields at 8 to 23, so those reads cannot be none.
    auto signature = b.U32(root->value);
    if (root->valueLength < 52 || !b.Holds(root->value, 52) || root->value + 52 > root->end ||
        signature != kFixedFileInfoSignature) {
        problem = "the version resource has no fixed file information";
        return std::nullopt;
    }
    version.fileVersion = VersionNumber(*b.U32(root->value + 8), *b.U32(root->value + 12));
    version.productVersion = VersionNumber(*b.U32(root->value + 16), *b.U32(root->value + 20));
    // StringFileInfo holds one table per language; the first one is read.
    bool tableRead = false;
    // The result is not used: damage among the strings keeps the version numbers and the strings
    // read so far. A key that occurs twice keeps its last text.
    ForEachChild(b, *root, [&](const VersionNode& info) {
        if (info.key != WIDE("StringFileInfo") || tableRead) return;
        ForEachChild(b, info, [&](const VersionNode& table) {
            if (tableRead) return;
            // Set before the entries are read, so a first table that is empty or damaged still
            // counts as the one read.
            tableRead = true;
            ForEachChild(b, table,
                         [&](const VersionNode& entry) { version.strings[ToUtf8(entry.key)] = ValueText(b, entry); });
        });
    });
    return version;
}

}  // namespace

// Only an unreadable layout gives none. Version and signature report their problems in separate
// fields, so trouble with one does not hide the other.
std::optional<PeDetails> ReadPeDetails(std::string_view file) {
    auto layout = ReadLayout(file);
    if (!layout) return std::nullopt;
    PeDetails details;
    if (auto data = VersionResource(*layout, details.versionProblem))
        details.version = ParseVersionResource(*data, details.versionProblem);
    // The security directory gives a file offset, not an address: it is not
    // loaded with the image.
    if (auto security = layout->Directory(kSecurityDirectory); security && security->second != 0) {
        auto table = layout->file.Slice(security->first, security->second);
        if (!table) {
            details.signature = {CodeSignature::State::Unreadable, "", "the security directory lies outside the file"};
        } else {
            details.signature = ReadAuthenticode(*table);
        }
    }
    return details;
}

std::optional<PeDetails> InspectPeDetails(const WString& path) {
    const FileBytes file = ReadRegularFile(path, kMaxInspectedBytes);
    if (file.state != FileBytes::State::Read) return std::nullopt;
    return ReadPeDetails(file.bytes);
}

// None means that the file could not be read; a file that was read but is neither PE nor ELF gives
// "unknown".
std::optional<BinaryImage> InspectBinary(const WString& path) {
    const FileBytes file = ReadRegularFileStart(path, kHeaderBytes);
    if (file.state != FileBytes::State::Read) return std::nullopt;
    const std::vector<uint8_t> header(file.bytes.begin(), file.bytes.end());
    if (header.size() >= 0x40 && header[0] == 'M' && header[1] == 'Z') return InspectPe(header);
    if (header.size() >= 4 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
        return InspectElf(header);
    return BinaryImage{"unknown", "", 0, false};
}

int ProcessBits() { return static_cast<int>(sizeof(void*) * 8); }

const char* NativeModuleFormat() {
#ifdef _WIN32
    return "PE";
#else
    return "ELF";
#endif
}

bool LoadableHere(const BinaryImage& image) {
    // 0 bits never equals ProcessBits, so an image of unknown bitness is refused.
    return image.isLibrary && image.format == NativeModuleFormat() && image.bits == ProcessBits();
}

std::string WhyNotLoadableHere(const BinaryImage& image) {
    if (LoadableHere(image)) return "";
    // Tested before isLibrary, which is false for an unknown format too and would give the wrong
    // reason. Once library and format both fit, only the bitness can differ, and the last message
    // relies on that.
    if (image.format == "unknown") return "it is not a PE or ELF module";
    if (!image.isLibrary) return "it is an executable, not a library";
    const std::string what = image.format + " " + image.machine;
#ifdef _WIN32
    if (image.format != "PE") return "it is a Linux library (" + what + "), not a Windows DLL";
    const std::string folder = image.bits == 64 ? "win-x64" : "win-x86";
    return "it is a " + std::to_string(image.bits) + "-bit DLL (" + what + ") and this tool is " +
           std::to_string(ProcessBits()) + "-bit: use the " KESTRANE_TOOL_NAME ".exe of the " + folder +
           " folder, beside the " + std::to_string(image.bits) + "-bit " KESTRANE_WINDOWS_MODULE_FILE;
#else
    if (image.format == "PE")
        return "it is a Windows DLL (" + what +
               "), which this Linux build cannot load: use it on Windows, with the " KESTRANE_TOOL_NAME
               ".exe beside it";
    return "it is a " + std::to_string(image.bits) + "-bit library (" + what + ") and this tool is " +
           std::to_string(ProcessBits()) + "-bit";
#endif
}

}  // namespace kestrane::diag
