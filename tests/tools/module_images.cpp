#include "tests/tools/module_images.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace {
void Put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
}  // namespace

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
    b.replace(0, 4, "\x7F" "ELF");
    b[4] = static_cast<char>(bits == 64 ? 2 : 1);
    b[5] = 1;  // little-endian
    b[6] = 1;
    Put16(b, 16, 3);  // ET_DYN, as PIE programs are too
    Put16(b, 18, machine);
    const size_t table = bits == 64 ? 64 : 52;
    const uint16_t entrySize = bits == 64 ? 56 : 32;
    Put32(b, bits == 64 ? 32 : 28, static_cast<uint32_t>(table));
    Put16(b, bits == 64 ? 54 : 42, entrySize);
    Put16(b, bits == 64 ? 56 : 44, 2);
    Put32(b, table, 1);                          // PT_LOAD
    Put32(b, table + entrySize, program ? 3 : 2);  // PT_INTERP, or PT_DYNAMIC
    return b;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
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
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::File(const char* name) const {
    auto file = path_ / name;
#ifdef _WIN32
    return ToUtf8(file.wstring());  // the tool takes its arguments as UTF-8
#else
    return file.string();
#endif
}
