/*
 * Builds PE and ELF images, version resources and DisabledItems values as byte strings in memory,
 * and gives tests a scratch folder to put files in. Fixed-size headers start as zero-filled
 * buffers that Put16 and Put32 patch at known offsets, so a field left unwritten stays zero;
 * variable-length parts grow through Append16 and Append32. VersionResource nests nodes from the
 * leaves up, and its bytes can be handed to PeImageWithResources as the resource to embed. The
 * builders touch no disk; WriteFile does that.
 */
#include "tests/tools/module_images.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace kestrane {

namespace {
// Little-endian whatever the host. The buffer must already reach past `at + 1`, since operator[]
// neither grows nor checks it.
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void Append16(std::string& b, uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
}
void Append32(std::string& b, uint32_t v) {
    Append16(b, static_cast<uint16_t>(v & 0xFFFF));
    Append16(b, static_cast<uint16_t>(v >> 16));
}
void PadTo4(std::string& b) {
    while (b.size() % 4 != 0) b.push_back('\0');
}

// One node of a version tree: wLength, wValueLength, wType, key, value, children.
std::string VersionNode(const std::string& key, const std::string& value, uint16_t valueLength, uint16_t type,
                        const std::vector<std::string>& children) {
    // Room for the three header words; the length is known only once the children are in.
    std::string b(6, '\0');
    AppendUtf16Le(FromUtf8(key), b);
    Append16(b, 0);
    PadTo4(b);
    b += value;
    for (const auto& child : children) {
        // Padding goes before a child, not after it, so a node's length leaves out trailing
        // padding. Starting each child at a multiple of 4 keeps the padding it computed from its
        // own start valid inside the parent.
        PadTo4(b);
        b += child;
    }
    // The length covers header, key, value and children, and must fit 16 bits.
    Put16(b, 0, static_cast<uint16_t>(b.size()));
    Put16(b, 2, valueLength);
    Put16(b, 4, type);
    return b;
}

std::string TextValue(const std::string& text) {
    std::string b;
    AppendUtf16Le(FromUtf8(text), b);
    Append16(b, 0);
    return b;
}

// Rounds up to a multiple of a nonzero alignment: 16 to 0x200 gives 512, and 512 stays 512.
uint32_t Align(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

std::string VersionResource(const VersionResourceParts& parts) {
    std::string fixed;
    Append32(fixed, 0xFEEF04BD);
    Append32(fixed, 0x00010000);
    // Two numbers share a word, the first in the high half: 1, 2 becomes 0x00010002.
    Append32(fixed, (uint32_t{parts.fileVersion[0]} << 16) | parts.fileVersion[1]);
    Append32(fixed, (uint32_t{parts.fileVersion[2]} << 16) | parts.fileVersion[3]);
    Append32(fixed, (uint32_t{parts.productVersion[0]} << 16) | parts.productVersion[1]);
    Append32(fixed, (uint32_t{parts.productVersion[2]} << 16) | parts.productVersion[3]);
    for (uint32_t field : {0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u}) Append32(fixed, field);  // mask, flags, OS, DLL, ...
    std::vector<std::string> entries;
    for (const auto& [key, value] : parts.strings) {
        const std::string text = TextValue(value);
        entries.push_back(VersionNode(key, text, static_cast<uint16_t>(text.size() / 2), 1, {}));
    }
    // The key is the language and code page in hex, and must agree with the Translation pair
    // below, from which readers form the table's name.
    const std::string table = VersionNode("040904b0", "", 0, 1, entries);
    const std::string stringInfo = VersionNode("StringFileInfo", "", 0, 1, {table});
    std::string translation;
    Append16(translation, 0x0409);
    Append16(translation, 0x04B0);
    const std::string var = VersionNode("Translation", translation, 4, 0, {});
    const std::string varInfo = VersionNode("VarFileInfo", "", 0, 1, {var});
    // 52 is the fixed part in bytes: thirteen 32-bit fields. Binary nodes, type 0, count bytes.
    return VersionNode("VS_VERSION_INFO", fixed, 52, 0, {stringInfo, varInfo});
}

// The optional header begins after the signature and file header, at 0x98. Its directories start
// 112 bytes in for the 64-bit machines and 96 for others, 8 bytes each: entry 2 lies at 0x118 for
// x64 and 0x108 for x86.
size_t DirectoryEntryOffset(uint16_t machine, int index) {
    const size_t optional = 0x80 + 24;
    return optional + (machine == 0x8664 || machine == 0xAA64 ? 112 : 96) + 8 * static_cast<size_t>(index);
}

std::string PeImageWithResources(const PeImageParts& parts) {
    const bool wide = parts.machine == 0x8664 || parts.machine == 0xAA64;
    const uint32_t sectionRva = 0x1000;
    // The resource tree: three one-entry directories (type, name, language),
    // one data entry, then the data.
    std::string tree;
    if (!parts.versionResource.empty()) {
        // Each directory takes 24 bytes, a 16-byte header and one 8-byte entry, so the three sit
        // at 0, 0x18 and 0x30 and the data entry at 0x48.
        auto directory = [&](uint32_t id, uint32_t target) {
            for (uint32_t field : {0u, 0u, 0u}) Append32(tree, field);  // characteristics, stamp, versions
            Append16(tree, 0);                                          // named entries
            Append16(tree, 1);                                          // ID entries
            Append32(tree, id);
            Append32(tree, target);
        };
        // The high bit marks a target that is another directory; without it the target is a data
        // entry. Targets count from the start of the tree.
        directory(parts.resourceType, 0x80000000u | 0x18);
        directory(1, 0x80000000u | 0x30);
        directory(0x0409, 0x48);
        // Unlike those targets, this is an RVA. The data follows the 16-byte data entry, at 0x58
        // in the tree.
        Append32(tree, sectionRva + 0x58);
        Append32(tree, static_cast<uint32_t>(parts.versionResource.size()));
        Append32(tree, 0);
        Append32(tree, 0);
        tree += parts.versionResource;
    } else {
        tree.assign(16, '\0');  // an empty root directory
    }
    const uint32_t rawSize = Align(static_cast<uint32_t>(tree.size()), 0x200);
    std::string b(0x200 + rawSize, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    Put16(b, 0x84, parts.machine);
    Put16(b, 0x86, 1);  // one section
    // The fixed fields, 112 or 96 bytes, plus sixteen 8-byte directories.
    const uint16_t optionalSize = wide ? 240 : 224;
    Put16(b, 0x94, optionalSize);
    Put16(b, 0x96, static_cast<uint16_t>(0x0002 | (wide ? 0x0020 : 0x0100) | (parts.dll ? 0x2000 : 0)));
    const size_t o = 0x98;
    Put16(b, o, wide ? 0x20B : 0x10B);
    b[o + 2] = 2;              // linker version
    Put32(b, o + 8, rawSize);  // initialized data
    if (wide) {
        Put32(b, o + 24, 0x80000000u);  // image base, low half
        Put32(b, o + 28, 0x1);          // and high half: 0x180000000
    } else {
        Put32(b, o + 28, 0x10000000u);
    }
    Put32(b, o + 32, 0x1000);                                                          // section alignment
    Put32(b, o + 36, 0x200);                                                           // file alignment
    Put16(b, o + 40, 6);                                                               // OS version 6.0
    Put16(b, o + 48, 6);                                                               // subsystem version 6.0
    // Counts memory, not file bytes, so it rounds to the section alignment: a 16-byte tree gives
    // 0x2000.
    Put32(b, o + 56, sectionRva + Align(static_cast<uint32_t>(tree.size()), 0x1000));  // size of image
    Put32(b, o + 60, 0x200);                                                           // size of headers
    Put16(b, o + 68, 2);                                                               // Windows GUI
    Put16(b, o + 70, 0x0140);                                                          // dynamic base, NX compatible
    const size_t sizes = wide ? o + 72 : o + 72;
    // Stack and heap sizes, reserve and commit; they are 8 bytes wide in PE32+ and 4 in PE32,
    // which moves the directory count below.
    for (int i = 0; i < 4; ++i) {
        if (wide) Put32(b, sizes + 8 * static_cast<size_t>(i), 0x100000);
        else Put32(b, sizes + 4 * static_cast<size_t>(i), 0x100000);
    }
    Put32(b, wide ? o + 108 : o + 92, 16);  // data directories
    if (!parts.versionResource.empty()) {
        Put32(b, DirectoryEntryOffset(parts.machine, 2), sectionRva);
        Put32(b, DirectoryEntryOffset(parts.machine, 2) + 4, static_cast<uint32_t>(tree.size()));
    }
    // The section table follows the optional header directly; its single 40-byte entry ends before
    // 0x200.
    const size_t section = o + optionalSize;
    b.replace(section, 8, std::string(".rsrc\0\0\0", 8));
    Put32(b, section + 8, static_cast<uint32_t>(tree.size()));
    Put32(b, section + 12, sectionRva);
    Put32(b, section + 16, rawSize);
    Put32(b, section + 20, 0x200);
    Put32(b, section + 36, 0x40000040u);  // initialized data, readable
    // Overwrites zeros already allocated, so the file size and the padding after the tree stay as
    // computed.
    b.replace(kImageResourceStart, tree.size(), tree);
    if (!parts.certificateTable.empty()) {
        while (b.size() % 8 != 0) b.push_back('\0');
        // The security directory holds a file offset, not an RVA, as its bytes belong to no
        // section. It must be taken before the table is appended, while the size still marks where
        // the table will start.
        Put32(b, DirectoryEntryOffset(parts.machine, 4), static_cast<uint32_t>(b.size()));
        Put32(b, DirectoryEntryOffset(parts.machine, 4) + 4, static_cast<uint32_t>(parts.certificateTable.size()));
        b += parts.certificateTable;
    }
    return b;
}

// Only the signatures, machine and characteristics are filled in; section count and optional
// header size stay zero, so this suits header readers, not a loader.
std::string PeImage(uint16_t machine, bool dll) {
    std::string b(512, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    Put16(b, 0x84, machine);
    Put16(b, 0x80 + 22, static_cast<uint16_t>(0x0002 | (dll ? 0x2000 : 0)));
    return b;
}

std::string ElfImage(int bits, uint16_t machine, bool program) {
    std::string b(256, '\0');
    b.replace(0, 4,
              "\x7F"
              "ELF");
    b[4] = static_cast<char>(bits == 64 ? 2 : 1);
    b[5] = 1;  // little-endian
    b[6] = 1;
    Put16(b, 16, 3);  // ET_DYN, as PIE programs are too
    Put16(b, 18, machine);
    // The program headers follow the ELF header directly. Two of them end at 176 or 116 bytes,
    // within the 256; any `bits` but 64 gives the 32-bit layout.
    const size_t table = bits == 64 ? 64 : 52;
    const uint16_t entrySize = bits == 64 ? 56 : 32;
    Put32(b, bits == 64 ? 32 : 28, static_cast<uint32_t>(table));
    Put16(b, bits == 64 ? 54 : 42, entrySize);
    Put16(b, bits == 64 ? 56 : 44, 2);
    Put32(b, table, 1);                            // PT_LOAD
    // With the file type the same for both kinds, this entry is what tells a program from a
    // library.
    Put32(b, table + entrySize, program ? 3 : 2);  // PT_INTERP, or PT_DYNAMIC
    return b;
}

std::vector<uint8_t> DisabledItemBytes(uint32_t type, WStringView path, WStringView name) {
    std::string texts;
    AppendUtf16Le(path, texts);
    Append16(texts, 0);
    // Taken between the two appends, so the name's length is the remainder: "a.dll" gives 12
    // bytes.
    const size_t pathBytes = texts.size();
    AppendUtf16Le(name, texts);
    Append16(texts, 0);
    std::string b;
    Append32(b, type);
    Append32(b, static_cast<uint32_t>(pathBytes));
    Append32(b, static_cast<uint32_t>(texts.size() - pathBytes));
    b += texts;
    return std::vector<uint8_t>(b.begin(), b.end());
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a caller opens the file. The parent folder must exist.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("kestrane-diag-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal, such as a file still open on Windows, from
    // throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const char* name) const {
    // Only forms the path; nothing is created. An empty name gives the folder with a trailing
    // separator.
    auto file = path_ / name;
#ifdef _WIN32
    return ToUtf8(file.wstring());  // the tool takes its arguments as UTF-8
#else
    return file.string();
#endif
}

}  // namespace kestrane
