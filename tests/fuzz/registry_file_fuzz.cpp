// Any bytes as the registry file: a file the registry reads comes through a
// write with every value it held unchanged and the written one added, read
// back by a new process; a file it refuses fails the write and stays byte
// for byte. The first byte picks whether writes append to the file or write
// it anew.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

namespace {

std::string Folded(WStringView text) {
    std::string folded = ToUtf8(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return folded;
}

// Every key and value below HKEY_CURRENT_USER, through the API, names folded
// as the registry compares them. False when a call failed.
bool Dump(std::map<std::string, std::string>& out) {
    struct Pending {
        WString path;
    };
    std::vector<Pending> pending{{WString()}};
    while (!pending.empty()) {
        Pending p = std::move(pending.back());
        pending.pop_back();
        UniqueHKey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, p.path.empty() ? nullptr : p.path.c_str(), 0, KEY_READ, key.put()) !=
            ERROR_SUCCESS)
            return false;
        out["k " + Folded(p.path)] = "";
        for (DWORD index = 0;; ++index) {
            WChar name[16384];
            DWORD chars = 16384;
            LSTATUS status = RegEnumValueW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return false;
            DWORD type = 0, size = 0;
            if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
            std::string bytes(size, '\0');
            if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
                ERROR_SUCCESS)
                return false;
            out["v " + Folded(p.path) + "\n" + Folded(WStringView(name, chars))] = std::to_string(type) + ":" + bytes;
        }
        for (DWORD index = 0;; ++index) {
            WChar name[256];
            DWORD chars = 256;
            LSTATUS status = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return false;
            pending.push_back({p.path.empty() ? WString(name, chars) : p.path + WIDE("\\") + WString(name, chars)});
        }
    }
    return true;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A plain buffer: the exit handler runs after static strings are gone.
char folderName[] = "/tmp/kestrane-fuzz-registry-file-XXXXXX";

const std::string& Folder() {
    static const std::string folder = [] {
        std::string made = mkdtemp(folderName);
        // libFuzzer ends with exit(): the folder goes with the process.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folderName, ignored);
        });
        return made;
    }();
    return folder;
}

void UseFile(const std::string& path) {
    unsetenv(posix_registry::kRegistryFileVariable);
    posix_registry::Reset();
    if (!path.empty()) setenv(posix_registry::kRegistryFileVariable, path.c_str(), 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const bool rewrite = (input.Byte() & 1) != 0;
    const std::vector<uint8_t> content = input.Rest();
    const std::string file = Folder() + "/hkcu.reg";
    unlink(file.c_str());
    unlink((file + ".lock").c_str());
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    UseFile(file);

    std::map<std::string, std::string> before;
    const bool readable = Dump(before);
    const std::string original = FileBytes(file);

    const std::vector<uint8_t> written = {'f', 0, 'u', 0, 'z', 0, 0, 0};
    posix_registry::SetRewriteThreshold(rewrite ? std::optional<uint64_t>(0) : std::nullopt);
    LSTATUS status = ERROR_SUCCESS;
    {
        UniqueHKey key;
        status = RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\FuzzWrite"), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                 nullptr, key.put(), nullptr);
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key.get(), WIDE("Written"), 0, REG_SZ, written.data(),
                                    static_cast<DWORD>(written.size()));
    }

    if (!readable) {
        Require(status != ERROR_SUCCESS, "a write succeeded on a file the registry could not read");
        Require(FileBytes(file) == original, "a file the registry could not read was changed");
        UseFile("");
        return 0;
    }
    Require(status == ERROR_SUCCESS, "a write failed on a file the registry read");

    std::map<std::string, std::string> expected = before;
    expected["k software"] = "";
    expected["k software\\fuzzwrite"] = "";
    expected["v software\\fuzzwrite\nwritten"] = "1:" + std::string(written.begin(), written.end());
    for (int pass = 0; pass < 2; ++pass) {
        // As a new process reads the file.
        UseFile(file);
        std::map<std::string, std::string> after;
        Require(Dump(after), "the file the registry wrote cannot be read back");
        Require(after == expected, "the file read back does not hold what it held and what was written");
        if (pass == 1) break;
        // Once more after a second write, on what the first one left.
        UniqueHKey key;
        Require(RegCreateKeyExW(HKEY_CURRENT_USER, WIDE("Software\\FuzzWrite"), 0, nullptr, 0, KEY_WRITE, nullptr,
                                key.put(), nullptr) == ERROR_SUCCESS &&
                    RegDeleteValueW(key.get(), WIDE("Written")) == ERROR_SUCCESS,
                "a second write failed");
        expected.erase("v software\\fuzzwrite\nwritten");
    }
    posix_registry::SetRewriteThreshold(std::nullopt);
    UseFile("");
    return 0;
}

}  // namespace kestrane
