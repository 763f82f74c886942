/*
 * Registry access for the fuzz targets: one function plants a value and aborts the run if it
 * cannot, the other opens a key and reports failure as an empty handle.
 */
#include "tests/fuzz/fuzz_input.h"

namespace kestrane {

void StoreRaw(const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes) {
    UniqueHKey key;
    Require(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, key.put(),
                            nullptr) == ERROR_SUCCESS,
            "the fuzz key could not be created");
    // data() of an empty vector may be null, so a real byte is passed along with size zero.
    static const uint8_t kNone = 0;
    Require(RegSetValueExW(key.get(), name, 0, type, bytes.empty() ? &kNone : bytes.data(),
                           static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS,
            "the fuzz value could not be stored");
}

UniqueHKey OpenForReading(const WString& keyPath) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return UniqueHKey();
    return key;
}

}  // namespace kestrane
