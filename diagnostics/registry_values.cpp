/*
 * Reads and writes switches, string lists and texts under a registry key that the caller has
 * opened and still owns. TryReadMultiString returns false when a query fails, but true with an
 * empty list when the value is missing or of another type; ReadMultiString drops that difference
 * and gives an empty list for both.
 */
#include "diagnostics/registry_values.h"

#include <cstring>

namespace kestrane {

namespace {
constexpr DWORD kSwitchTextChars = 32;
// Reads of a value that keeps growing under us before the read gives up.
constexpr int kReadAttempts = 8;

// Only the first character counts for 1, so "10" is on too; "true" and "yes" must match whole, in
// either case.
bool SwitchTextIsOn(const WChar* text) {
    return text[0] == WIDE('1') || _wcsicmp(text, WIDE("true")) == 0 || _wcsicmp(text, WIDE("yes")) == 0;
}
}  // namespace

bool ReadRegBool(HKEY key, const WChar* name, bool defaultValue) {
    if (key == nullptr || name == nullptr) return defaultValue;

    DWORD number = 0;
    DWORD type = 0;
    DWORD bytes = sizeof number;
    // A longer text fails here for lack of room and a short one has the wrong type; both go on to
    // the text query.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &bytes) == ERROR_SUCCESS &&
        type == REG_DWORD)
        return number != 0;

    // One character more than the query may fill, so the text always ends.
    WChar text[kSwitchTextChars + 1] = {};
    // Set again because the first query overwrote it.
    bytes = kSwitchTextChars * sizeof(WChar);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS)
        return defaultValue;
    if (type == REG_SZ || type == REG_EXPAND_SZ) return SwitchTextIsOn(text);
    return defaultValue;
}

std::vector<WString> ReadMultiString(HKEY key, const WChar* name) {
    std::vector<WString> values;
    if (!TryReadMultiString(key, name, values)) values.clear();
    return values;
}

bool TryReadMultiString(HKEY key, const WChar* name, std::vector<WString>& values) {
    values.clear();
    DWORD type = 0;
    DWORD bytes = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    if (type != REG_MULTI_SZ || bytes == 0) return true;

    // Another process may grow the value between the size query and the read;
    // the read then reports the new size, and is tried again with it.
    std::vector<WChar> buffer;
    for (int attempt = 0;; ++attempt) {
        buffer.assign((bytes + sizeof(WChar) - 1) / sizeof(WChar), 0);
        DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(WChar));
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &capacity);
        if (status == ERROR_SUCCESS) {
            bytes = capacity;
            break;
        }
        if (status != ERROR_MORE_DATA || attempt == kReadAttempts - 1) return false;
        // Grows by at least one character even if the reported size is no larger, so each retry
        // has more room.
        bytes = capacity > bytes ? capacity : bytes + sizeof(WChar);
    }
    if (type != REG_MULTI_SZ) return true;
    buffer.resize((bytes + sizeof(WChar) - 1) / sizeof(WChar));

    size_t position = 0;
    // An empty string ends the list, and the bounds checks cover data stored without its final
    // zeros.
    while (position < buffer.size() && buffer[position] != 0) {
        size_t end = position;
        while (end < buffer.size() && buffer[end] != 0) ++end;
        values.emplace_back(buffer.data() + position, end - position);
        position = end + 1;
    }
    return true;
}

bool WriteMultiString(HKEY key, const WChar* name, const std::vector<WString>& values) {
    WString sequence;
    for (const auto& value : values) {
        sequence += value;
        sequence.push_back(0);
    }
    // The extra zero closes the list: "a" and "b" become a 0 b 0 0, and an empty list is a single
    // zero, which reads back as empty.
    sequence.push_back(0);
    return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(sequence.data()),
                          static_cast<DWORD>(sequence.size() * sizeof(WChar))) == ERROR_SUCCESS;
}

void WriteString(HKEY key, const WChar* name, const WString& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WChar)));
}

}  // namespace kestrane
