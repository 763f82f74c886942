// Win32 registry functions over the in-memory store, keeping the results
// Windows documents: 2 for a missing key or value, 234 with the needed size
// for a short buffer, type and size only for a null buffer. With a registry
// file in use, a call the file cannot serve fails with the file's error, and
// every change is written to the file before the call reports success.

#include <algorithm>
#include <set>

#include "platform/posix/registry/call_check.h"
#include "platform/posix/registry/file.h"
#include "platform/posix/registry/store.h"
#include "platform/posix/win32_api.h"

namespace kestrane::posix_registry {

constinit CallCheck g_callCheck = nullptr;

namespace {

// An open key: which hive, the path below it, and the access it was opened with.
struct Handle {
    Hive hive;
    std::vector<WString> path;
    REGSAM access;
};

std::set<const Handle*>& LiveHandles() {
    static std::set<const Handle*> handles;
    return handles;
}

std::optional<Hive> PredefinedHive(HKEY key) {
    if (key == HKEY_CURRENT_USER) return Hive::CurrentUser;
    if (key == HKEY_LOCAL_MACHINE) return Hive::LocalMachine;
    return std::nullopt;
}

// Resolves a handle to its hive and path; false for a handle never opened.
bool Resolve(HKEY key, Hive& hive, std::vector<WString>& path, REGSAM& access) {
    if (auto predefined = PredefinedHive(key)) {
        hive = *predefined;
        path.clear();
        access = KEY_ALL_ACCESS;
        return true;
    }
    if (key == HKEY_CLASSES_ROOT) {
        hive = Hive::LocalMachine;
        path = {WIDE("Software"), WIDE("Classes")};
        access = KEY_ALL_ACCESS;
        return true;
    }
    auto* handle = reinterpret_cast<const Handle*>(key);
    if (LiveHandles().count(handle) == 0) return false;
    hive = handle->hive;
    path = handle->path;
    access = handle->access;
    return true;
}

WString JoinPath(const std::vector<WString>& path) {
    WString joined;
    for (const auto& piece : path) {
        if (!joined.empty()) joined.push_back(u'\\');
        joined += piece;
    }
    return joined;
}

// What the call check, when one is set, says of the call; the key's path is
// joined only then.
std::optional<LSTATUS> Checked(Call call, const std::vector<WString>& path, WStringView valueName) {
    if (g_callCheck == nullptr) return std::nullopt;
    return g_callCheck(call, JoinPath(path), valueName);
}

WString ValueName(LPCWSTR name) { return name == nullptr ? WString() : WString(name); }

HKEY NewHandle(Hive hive, std::vector<WString> path, REGSAM access) {
    auto* handle = new Handle{hive, std::move(path), access};
    LiveHandles().insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

struct Target {
    Hive hive{};
    std::vector<WString> path;
    REGSAM access = 0;
    Key* key = nullptr;
};

// Resolves `key` and walks to the key it names. Gives the Win32 error on failure.
LSTATUS Open(HKEY key, Target& target) {
    if (!Resolve(key, target.hive, target.path, target.access)) return ERROR_INVALID_HANDLE;
    target.key = FindKey(TheStore().Root(target.hive), target.path);
    return target.key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The 32-bit view of 64-bit Windows, for an open that asks for it with
// KEY_WOW64_32KEY: HKLM\Software\X is HKLM\Software\Wow6432Node\X, and the
// class registrations Software\Classes\CLSID of either hive lie in
// Software\Classes\Wow6432Node\CLSID; the rest of Software\Classes and of
// HKCU\Software is shared. This process itself is 64-bit: no flag, or
// KEY_WOW64_64KEY, is the 64-bit view.
void ApplyView(Hive hive, std::vector<WString>& path, REGSAM access) {
    if ((access & KEY_WOW64_32KEY) == 0 || path.empty() || !EqualsIgnoringAsciiCase(path[0], WIDE("Software"))) return;
    if (path.size() >= 2 && EqualsIgnoringAsciiCase(path[1], WIDE("Wow6432Node"))) return;
    if (path.size() >= 2 && EqualsIgnoringAsciiCase(path[1], WIDE("Classes"))) {
        if (path.size() >= 3 && EqualsIgnoringAsciiCase(path[2], WIDE("CLSID")))
            path.insert(path.begin() + 2, WIDE("Wow6432Node"));
        return;
    }
    if (hive == Hive::LocalMachine) path.insert(path.begin() + 1, WIDE("Wow6432Node"));
}

// Every call that reads or changes a hive starts alike: the store locked,
// which also brings the current-user hive in step with the file, and then
// whether the file lets the call go on.
struct HiveCall {
    HiveCall() : lock(TheStore().mutex), status(FileCallStatus()) {}

    std::lock_guard<StoreMutex> lock;
    LSTATUS status;
};

// A call on an open key, besides: the key it names walked to, and the call
// check. `below` extends the key's path for the check, for a call that
// names a subkey.
struct KeyCall : HiveCall {
    KeyCall(HKEY key, Call call, WStringView valueName, const std::vector<WString>& below = {}) {
        if (status != ERROR_SUCCESS) return;
        if ((status = Open(key, target)) != ERROR_SUCCESS || g_callCheck == nullptr) return;
        std::vector<WString> full = target.path;
        full.insert(full.end(), below.begin(), below.end());
        if (auto fault = Checked(call, full, valueName)) status = *fault;
    }

    Target target;
};

LSTATUS OpenOrCreate(HKEY key, LPCWSTR subKey, bool create, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    HiveCall call;
    if (call.status != ERROR_SUCCESS) return call.status;
    Store& store = TheStore();
    Hive hive{};
    std::vector<WString> path;
    REGSAM parentAccess = 0;
    if (!Resolve(key, hive, path, parentAccess)) return ERROR_INVALID_HANDLE;
    WStringView sub = subKey == nullptr ? WStringView() : WStringView(subKey);
    if (!sub.empty() && sub.front() == u'\\') return 161;  // ERROR_BAD_PATHNAME
    for (auto& piece : SplitPath(sub)) path.push_back(std::move(piece));
    if (PredefinedHive(key)) ApplyView(hive, path, access);

    if (auto fault = Checked(create ? Call::CreateKey : Call::OpenKey, path, WStringView())) return *fault;
    // Windows documents the limit, not the code; the call is refused as one
    // with a parameter out of range.
    if (create && path.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;

    Key* node = &store.Root(hive);
    bool created = false;
    for (const auto& piece : path) {
        auto found = node->subkeys.find(piece);
        if (found == node->subkeys.end()) {
            if (!create) return ERROR_FILE_NOT_FOUND;
            found = node->subkeys.emplace(piece, std::make_unique<Key>()).first;
            created = true;
        }
        node = found->second.get();
    }
    if (created && hive == Hive::CurrentUser) {
        if (LSTATUS status = CommitFileChange(TheStore().currentUser, {FileChange::Kind::CreateKey, path});
            status != ERROR_SUCCESS)
            return status;
    }
    *result = NewHandle(hive, std::move(path), access);
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kestrane::posix_registry

// The Win32 registry functions are the system's names, outside our namespace.
using namespace kestrane;
using namespace kestrane::posix_registry;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return OpenOrCreate(key, subKey, false, access, result, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD, REGSAM access,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    return OpenOrCreate(key, subKey, true, access, result, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    KeyCall call(key, Call::QueryValue, ValueName(valueName));
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    if (data != nullptr && dataBytes == nullptr) return ERROR_INVALID_PARAMETER;
    if ((target.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    Value* value = target.key->FindValue(ValueName(valueName));
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    DWORD size = static_cast<DWORD>(value->bytes.size());
    if (type != nullptr) *type = value->type;
    if (data != nullptr) {
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        std::copy(value->bytes.begin(), value->bytes.end(), data);
    }
    if (dataBytes != nullptr) *dataBytes = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes) {
    KeyCall call(key, Call::SetValue, ValueName(valueName));
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    if (reserved != 0) return ERROR_INVALID_PARAMETER;
    if (data == nullptr && dataBytes != 0) return 998;  // ERROR_NOACCESS
    if ((target.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    WString name = ValueName(valueName);
    Value* value = target.key->FindValue(name);
    // Writing what is already there changes nothing, in memory or in the file.
    if (value != nullptr && value->type == type && value->bytes.size() == dataBytes &&
        (dataBytes == 0 || std::equal(data, data + dataBytes, value->bytes.begin())))
        return ERROR_SUCCESS;
    if (value == nullptr) {
        target.key->values.push_back(Value{name, REG_NONE, {}});
        value = &target.key->values.back();
    }
    value->type = type;
    value->bytes.assign(data, data + dataBytes);
    if (target.hive != Hive::CurrentUser) return ERROR_SUCCESS;
    return CommitFileChange(TheStore().currentUser, {FileChange::Kind::SetValue, target.path, value});
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    WString name = ValueName(valueName);
    KeyCall call(key, Call::DeleteValue, name);
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    if ((target.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    auto& values = target.key->values;
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const Value& v) { return EqualsIgnoringAsciiCase(v.name, name); });
    if (found == values.end()) return ERROR_FILE_NOT_FOUND;
    values.erase(found);
    if (target.hive != Hive::CurrentUser) return ERROR_SUCCESS;
    return CommitFileChange(TheStore().currentUser, {FileChange::Kind::DeleteValue, target.path, nullptr, name});
}

namespace {
LSTATUS DeleteSubKey(HKEY key, LPCWSTR subKey, bool wholeTree) {
    auto pieces = SplitPath(subKey == nullptr ? WStringView() : WStringView(subKey));
    KeyCall call(key, Call::DeleteKey, WStringView(), pieces);
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    auto full = target.path;
    full.insert(full.end(), pieces.begin(), pieces.end());
    if (pieces.empty()) {
        if (!wholeTree) return ERROR_ACCESS_DENIED;
        target.key->values.clear();
        target.key->subkeys.clear();
        target.key->fileLines.clear();
        if (target.hive != Hive::CurrentUser) return ERROR_SUCCESS;
        return CommitFileChange(TheStore().currentUser, {FileChange::Kind::EmptyKey, target.path});
    }
    WString last = pieces.back();
    pieces.pop_back();
    Key* parent = FindKey(*target.key, pieces);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
    auto found = parent->subkeys.find(last);
    if (found == parent->subkeys.end()) return ERROR_FILE_NOT_FOUND;
    if (!wholeTree && !found->second->subkeys.empty()) return ERROR_ACCESS_DENIED;
    parent->subkeys.erase(found);
    if (target.hive != Hive::CurrentUser) return ERROR_SUCCESS;
    return CommitFileChange(TheStore().currentUser, {FileChange::Kind::DeleteKey, full});
}

// Copies `text` with its terminator into a caller's buffer of `capacity` characters.
LSTATUS CopyName(const WString& text, LPWSTR buffer, LPDWORD capacity) {
    if (buffer == nullptr || capacity == nullptr) return ERROR_INVALID_PARAMETER;
    if (*capacity <= text.size()) return ERROR_MORE_DATA;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    *capacity = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}
}  // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteSubKey(key, subKey, false); }

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteSubKey(key, subKey, true); }

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR, LPDWORD, void*) {
    KeyCall call(key, Call::EnumKey, WStringView());
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    if (index >= target.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = target.key->subkeys.begin();
    std::advance(it, index);
    return CopyName(it->first, name, nameChars);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes) {
    KeyCall call(key, Call::EnumValue, WStringView());
    if (call.status != ERROR_SUCCESS) return call.status;
    Target& target = call.target;
    if (index >= target.key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = target.key->values[index];
    if (LSTATUS status = CopyName(value.name, name, nameChars); status != ERROR_SUCCESS) return status;
    DWORD size = static_cast<DWORD>(value.bytes.size());
    if (type != nullptr) *type = value.type;
    if (data != nullptr) {
        if (dataBytes == nullptr) return ERROR_INVALID_PARAMETER;
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        std::copy(value.bytes.begin(), value.bytes.end(), data);
    }
    if (dataBytes != nullptr) *dataBytes = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    Store& store = TheStore();
    // Closing needs no hive: it neither waits for the file nor fails with it.
    std::lock_guard lock(store.mutex.WithoutFile());
    // A refused close still closes: the caller cannot do anything else with it.
    auto fault = Checked(Call::CloseKey, {}, WStringView());
    if (PredefinedHive(key) || key == HKEY_CLASSES_ROOT) return fault.value_or(ERROR_SUCCESS);
    auto* handle = reinterpret_cast<const Handle*>(key);
    if (LiveHandles().erase(handle) == 0) return ERROR_INVALID_HANDLE;
    delete handle;
    return fault.value_or(ERROR_SUCCESS);
}
