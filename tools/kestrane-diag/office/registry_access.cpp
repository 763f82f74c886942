/*
 * Wraps the Win32 registry calls so that a caller names a root, path and view and never holds a
 * handle. The readers open keys through OpenForReading and turn a failure into an empty or
 * shortened result, so a missing key and an unreadable one look alike; the writers return the
 * LSTATUS instead. QueryValue does the reading for QueryText, QueryDword and QueryNumber, which
 * only check type and shape. Nothing is kept between calls, so another process may change a key
 * between two of them.
 */
#include "tools/kestrane-diag/office/registry_access.h"

#include <cstdio>

#include "diagnostics/trace_step.h"
#include "platform/unique_hkey.h"

namespace kestrane::diag {
namespace {

constexpr DWORD kMaxNameChars = 16384;  // the registry's limit for key and value names
constexpr size_t kShownTextChars = 1024;

const WChar* NameOrDefault(const WChar* name) { return name == nullptr ? WIDE("") : name; }

// Own adds no flag, which leaves the choice of view to Windows' default for this process.
REGSAM ViewFlag(RegistryView view) {
    switch (view) {
    case RegistryView::Bits32: return KEY_WOW64_32KEY;
    case RegistryView::Bits64: return KEY_WOW64_64KEY;
    case RegistryView::Own: return 0;
    }
    return 0;
}

UniqueHKey OpenForReading(HKEY root, const WString& keyPath, RegistryView view) {
    UniqueHKey key;
    // Callers test the handle rather than a status, so it must be empty after a failure.
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ | ViewFlag(view), key.put()) != ERROR_SUCCESS) key.reset();
    return key;
}

// Stored text may carry no closing NUL, one or several. Without one, find gives npos and substr
// keeps the whole text.
WString TextOf(const std::vector<uint8_t>& bytes) {
    WString text = FromUtf16Le(bytes);
    return text.substr(0, text.find(WChar{0}));
}

}  // namespace

RegistryView ViewOfBits(int bits) {
    return bits == 32 ? RegistryView::Bits32 : bits == 64 ? RegistryView::Bits64 : RegistryView::Own;
}

const char* ViewName(RegistryView view) {
    switch (view) {
    case RegistryView::Bits32: return "32-bit";
    case RegistryView::Bits64: return "64-bit";
    case RegistryView::Own: return "this tool's";
    }
    return "this tool's";
}

std::optional<RegistryValue> QueryValue(HKEY root, const WString& keyPath, const WChar* name, RegistryView view) {
    UniqueHKey key = OpenForReading(root, keyPath, view);
    if (!key) return std::nullopt;
    // A value may grow between the size query and the read; ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        RegistryValue value;
        DWORD size = 0;
        // With no data buffer the call reports only the type and the size in bytes.
        if (RegQueryValueExW(key.get(), NameOrDefault(name), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        value.bytes.resize(size);
        // The type is read again with the data, so that both describe the same state of the value.
        LSTATUS status = RegQueryValueExW(key.get(), NameOrDefault(name), nullptr, &value.type,
                                          value.bytes.empty() ? nullptr : value.bytes.data(), &size);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return std::nullopt;
        // The value may also have shrunk since the size query; only the bytes just read are kept.
        value.bytes.resize(size);
        return value;
    }
    return std::nullopt;
}

std::optional<WString> QueryText(HKEY root, const WString& keyPath, const WChar* name, RegistryView view) {
    auto value = QueryValue(root, keyPath, name, view);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    return TextOf(value->bytes);
}

std::optional<DWORD> QueryDword(HKEY root, const WString& keyPath, const WChar* name, RegistryView view) {
    auto value = QueryValue(root, keyPath, name, view);
    // The registry does not hold a REG_DWORD to four bytes, so the length is checked before
    // decoding.
    if (!value || value->type != REG_DWORD || value->bytes.size() != 4) return std::nullopt;
    return DwordOf(value->bytes);
}

std::optional<DWORD> QueryNumber(HKEY root, const WString& keyPath, const WChar* name, RegistryView view) {
    auto value = QueryValue(root, keyPath, name, view);
    if (!value) return std::nullopt;
    if (value->type == REG_DWORD && value->bytes.size() == 4) return DwordOf(value->bytes);
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return std::nullopt;
    const WString text = TextOf(value->bytes);
    // Nine digits reach at most 999999999, which fits a DWORD, so the loop below cannot overflow;
    // ten could pass 4294967295. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return std::nullopt;
    DWORD number = 0;
    for (WChar c : text) {
        // One sign, space or "0x" prefix makes the whole text no number, rather than a number cut
        // short.
        if (c < WIDE('0') || c > WIDE('9')) return std::nullopt;
        number = number * 10 + static_cast<DWORD>(c - WIDE('0'));
    }
    return number;
}

// Also false when the key exists but cannot be opened for reading.
bool KeyExists(HKEY root, const WString& keyPath, RegistryView view) {
    return static_cast<bool>(OpenForReading(root, keyPath, view));
}

std::vector<WString> SubKeyNames(HKEY root, const WString& keyPath, RegistryView view) {
    std::vector<WString> names;
    UniqueHKey key = OpenForReading(root, keyPath, view);
    if (!key) return names;
    std::vector<WChar> buffer(kMaxNameChars + 1);
    for (DWORD index = 0;; ++index) {
        // Goes in as the buffer's capacity and comes back as the name's length without its NUL, so
        // it is set afresh for every call.
        DWORD chars = kMaxNameChars + 1;
        // The end of the list and a real failure both stop here, and the names gathered so far are
        // returned.
        if (RegEnumKeyExW(key.get(), index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(buffer.data(), chars);
    }
    return names;
}

std::vector<WString> ValueNames(HKEY root, const WString& keyPath, RegistryView view) {
    std::vector<WString> names;
    UniqueHKey key = OpenForReading(root, keyPath, view);
    if (!key) return names;
    std::vector<WChar> buffer(kMaxNameChars + 1);
    for (DWORD index = 0;; ++index) {
        DWORD chars = kMaxNameChars + 1;
        // As in SubKeyNames, any failure ends the list. A default value that is set appears under
        // an empty name.
        if (RegEnumValueW(key.get(), index, buffer.data(), &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(buffer.data(), chars);
    }
    return names;
}

std::vector<std::pair<WString, RegistryValue>> Values(HKEY root, const WString& keyPath, RegistryView view) {
    std::vector<std::pair<WString, RegistryValue>> values;
    UniqueHKey key = OpenForReading(root, keyPath, view);
    if (!key) return values;
    std::vector<WChar> name(kMaxNameChars + 1);
    // Shared by all values and only ever enlarged, so one large value does not cost the later ones
    // another resize.
    std::vector<uint8_t> data(256);
    for (DWORD index = 0, retries = 0;;) {
        DWORD chars = kMaxNameChars + 1;
        DWORD type = REG_NONE;
        DWORD bytes = static_cast<DWORD>(data.size());
        const LSTATUS status =
            RegEnumValueW(key.get(), index, name.data(), &chars, nullptr, &type, data.data(), &bytes);
        // The data did not fit: the same value again, with room for it (a
        // few times, should another process keep growing it).
        if (status == ERROR_MORE_DATA && bytes > data.size() && ++retries < 4) {
            // The index stays put: a 1000-byte value fails against 256 bytes, the buffer grows to
            // 1000, and the same value is read again.
            data.resize(bytes);
            continue;
        }
        // Each value gets its own allowance of three repeats.
        retries = 0;
        if (status == ERROR_MORE_DATA) {  // still growing: passed over, as a value read afresh would be
            ++index;
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        // The buffer may be larger than this value or hold an earlier one's tail, so only the
        // first `bytes` bytes are copied.
        values.push_back(
            {WString(name.data(), chars), {type, std::vector<uint8_t>(data.begin(), data.begin() + bytes)}});
        ++index;
    }
    return values;
}

LSTATUS SetValue(HKEY root, const WString& keyPath, const WChar* name, DWORD type, const std::vector<uint8_t>& bytes,
                 RegistryView view) {
    UniqueHKey key;
    // Opens the key if it exists and creates it otherwise. A key created here stays even when
    // setting the value then fails, which is why RegistrationUndo tracks keys as well as values.
    LSTATUS status = RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE | ViewFlag(view), nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS) return status;
    return RegSetValueExW(key.get(), NameOrDefault(name), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

LSTATUS DeleteValue(HKEY root, const WString& keyPath, const WChar* name, RegistryView view) {
    UniqueHKey key;
    // Opened, not created, so that deleting a value never leaves a new key behind.
    LSTATUS status = RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ | KEY_WRITE | ViewFlag(view), key.put());
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteValueW(key.get(), NameOrDefault(name));
}

LSTATUS DeleteKeyIfEmpty(HKEY root, const WString& keyPath, bool& deleted, RegistryView view) {
    deleted = false;
    {
        // The block closes this handle before the delete, because a key deleted while open lingers
        // until its last handle is closed.
        UniqueHKey key;
        LSTATUS status = RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ | ViewFlag(view), key.put());
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        // Only whether a first entry exists matters. A longer name gives ERROR_MORE_DATA, which is
        // not ERROR_NO_MORE_ITEMS and so still counts as content.
        WChar name[2];
        DWORD chars = 2;
        LSTATUS subkeys = RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        chars = 2;
        LSTATUS values = RegEnumValueW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (subkeys != ERROR_NO_MORE_ITEMS || values != ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    }
    // Deleted through its parent, opened in the view, so that the view holds.
    const size_t separator = keyPath.rfind(WIDE('\\'));
    UniqueHKey parent;
    // "Software\A\B" splits into "Software\A" and "B"; a path without a separator has the root as
    // its parent.
    const WString parentPath = separator == WString::npos ? WString() : keyPath.substr(0, separator);
    LSTATUS status = RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_READ | KEY_WRITE | ViewFlag(view), parent.put());
    if (status != ERROR_SUCCESS) return status;
    // RegDeleteKeyW refuses a key with subkeys, so one added since the check makes this fail
    // instead of being lost.
    status = RegDeleteKeyW(parent.get(), keyPath.substr(separator == WString::npos ? 0 : separator + 1).c_str());
    deleted = status == ERROR_SUCCESS;
    return status;
}

std::string DescribeValue(const RegistryValue& value) {
    std::string text = TypeName(value.type);
    // A REG_DWORD of any other length falls through to the byte dump, which shows what is really
    // stored.
    if (value.type == REG_DWORD && value.bytes.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof number, " 0x%08X", static_cast<unsigned>(DwordOf(value.bytes)));
        return text + number;
    }
    // A text is shown up to a bound: an odd value of megabytes would flood a report.
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
        return text + " \"" + ToUtf8(CutToFit(TextOf(value.bytes), kShownTextChars)) + "\"";
    // Other shapes are shown byte by byte, at most the first 16.
    for (size_t i = 0; i < value.bytes.size() && i < 16; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", value.bytes[i]);
        text += byte;
    }
    // The count is the full size, so a cut dump can be recognised: 20 bytes show 16 and then "(20
    // bytes)".
    return text + " (" + std::to_string(value.bytes.size()) + " bytes)";
}

std::string DisplayPath(HKEY root, const WString& keyPath) {
    // Any root but HKEY_LOCAL_MACHINE is shown as HKCU, so pass only these two.
    return std::string(root == HKEY_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\") + ToUtf8(keyPath);
}

}  // namespace kestrane::diag
