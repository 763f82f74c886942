#include "platform/posix/registry/store.h"

#include <algorithm>

#include "platform/posix/registry/faults.h"
#include "platform/posix/registry/file.h"
#include "platform/posix/registry/testing.h"

namespace posix_registry {

namespace {
struct FaultRule {
    Fault fault;
    uint64_t matches = 0;
};

struct Counters {
    uint64_t total = 0;
    uint64_t byCall[kCallKinds] = {};
    std::vector<FaultRule> rules;
};

Counters& TheCounters() {
    static Counters counters;
    return counters;
}
}  // namespace

Key::~Key() {
    try {
        std::vector<std::unique_ptr<Key>> doomed;
        for (auto& entry : subkeys)
            if (entry.second) doomed.push_back(std::move(entry.second));
        while (!doomed.empty()) {
            std::unique_ptr<Key> key = std::move(doomed.back());
            doomed.pop_back();
            for (auto& entry : key->subkeys)
                if (entry.second) doomed.push_back(std::move(entry.second));
        }  // each key goes with its subkeys already taken
    } catch (...) {
        // Out of memory: the rest goes the recursive way, as deep as keys may be.
    }
}

Value* Key::FindValue(WStringView name) noexcept {
    for (auto& value : values)
        if (EqualsIgnoringAsciiCase(value.name, name)) return &value;
    return nullptr;
}

Store& TheStore() {
    static Store store;
    return store;
}

void StoreMutex::lock() {
    mutex_.lock();
    EnterFile();
}

void StoreMutex::unlock() noexcept {
    LeaveFile();
    mutex_.unlock();
}

void StoreMutex::EnterFile() noexcept { BeginFileCall(TheStore().currentUser); }

void StoreMutex::LeaveFile() noexcept { EndFileCall(); }

std::vector<WString> SplitPath(WStringView path) {
    std::vector<WString> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == WStringView::npos) end = path.size();
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

Key* FindKey(Key& root, const std::vector<WString>& path) noexcept {
    Key* node = &root;
    for (const auto& piece : path) {
        auto found = node->subkeys.find(piece);
        if (found == node->subkeys.end()) return nullptr;
        node = found->second.get();
    }
    return node;
}

std::optional<LSTATUS> CheckFault(Call call, WStringView keyPath, WStringView valueName) {
    Counters& counters = TheCounters();
    ++counters.total;
    ++counters.byCall[static_cast<int>(call)];
    for (auto& rule : counters.rules) {
        const Fault& f = rule.fault;
        if (f.call && *f.call != call) continue;
        if (f.keyPath && !EqualsIgnoringAsciiCase(*f.keyPath, keyPath)) continue;
        if (f.valueName && !EqualsIgnoringAsciiCase(*f.valueName, valueName)) continue;
        ++rule.matches;
        if (!f.nth || *f.nth == rule.matches) return f.error;
    }
    return std::nullopt;
}

// Test controls.

void AddFault(const Fault& fault) {
    std::lock_guard lock(TheStore().mutex);
    TheCounters().rules.push_back(FaultRule{fault, 0});
}

void ClearFaults() {
    std::lock_guard lock(TheStore().mutex);
    TheCounters().rules.clear();
}

uint64_t CallCount() {
    std::lock_guard lock(TheStore().mutex);
    return TheCounters().total;
}

uint64_t CallCount(Call call) {
    std::lock_guard lock(TheStore().mutex);
    return TheCounters().byCall[static_cast<int>(call)];
}

void ResetCounters() {
    std::lock_guard lock(TheStore().mutex);
    TheCounters().total = 0;
    std::fill(std::begin(TheCounters().byCall), std::end(TheCounters().byCall), 0);
}

namespace {
Key* RootKey(HKEY root) {
    if (root == HKEY_CURRENT_USER) return &TheStore().currentUser;
    if (root == HKEY_LOCAL_MACHINE) return &TheStore().localMachine;
    return nullptr;
}
}  // namespace

std::optional<StoredValue> Peek(HKEY root, WStringView keyPath, WStringView valueName) {
    std::lock_guard lock(TheStore().mutex);
    Key* base = RootKey(root);
    Key* key = base == nullptr ? nullptr : FindKey(*base, SplitPath(keyPath));
    Value* value = key == nullptr ? nullptr : key->FindValue(valueName);
    if (value == nullptr) return std::nullopt;
    return StoredValue{value->type, value->bytes};
}

bool KeyExists(HKEY root, WStringView keyPath) {
    std::lock_guard lock(TheStore().mutex);
    Key* base = RootKey(root);
    return base != nullptr && FindKey(*base, SplitPath(keyPath)) != nullptr;
}

std::vector<WString> ValueNames(HKEY root, WStringView keyPath) {
    std::lock_guard lock(TheStore().mutex);
    std::vector<WString> names;
    Key* base = RootKey(root);
    Key* key = base == nullptr ? nullptr : FindKey(*base, SplitPath(keyPath));
    if (key != nullptr)
        for (const auto& value : key->values) names.push_back(value.name);
    return names;
}

void Reset() {
    std::lock_guard lock(TheStore().mutex);
    TheStore().currentUser = Key{};
    TheStore().localMachine = Key{};
    TheCounters() = Counters{};
    ForgetFileState();
}

}  // namespace posix_registry
