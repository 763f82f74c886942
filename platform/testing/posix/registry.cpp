/*
 * Lets tests count registry calls, make chosen ones fail, and look at or clear the stored keys.
 * g_callCheck points at CheckFault, which updates the counters and tries the fault rules for each
 * call reported to it. The counters have no lock of their own: the functions here that tests call
 * take the store's mutex, and CheckFault takes none, so its caller must already hold it.
 */
#include "platform/testing/registry.h"

#include <algorithm>
#include <mutex>

#include "platform/posix/registry/file.h"
#include "platform/posix/registry/hive_text.h"

namespace kestrane::posix_registry {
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

// Counts the call and gives the error of the first fault rule that matches.
std::optional<LSTATUS> CheckFault(Call call, WStringView keyPath, WStringView valueName) {
    Counters& counters = TheCounters();
    ++counters.total;
    ++counters.byCall[static_cast<int>(call)];
    // Rules are tried in the order they were added, and an unset field matches anything. The first
    // rule to give an error ends the walk, so later rules do not count that call. With nth 2, the
    // first match passes on to the next rule, the second fails, and the third passes again.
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

// Every call is counted from the start of the program: a program that
// links this library has the check set before main.
[[maybe_unused]] const bool g_checkSet = (g_callCheck = &CheckFault, true);

// Other roots give null, which the lookups below treat as a missing key.
Key* RootKey(HKEY root) {
    if (root == HKEY_CURRENT_USER) return &TheStore().currentUser;
    if (root == HKEY_LOCAL_MACHINE) return &TheStore().localMachine;
    return nullptr;
}

}  // namespace

void AddFault(const Fault& fault) {
    std::lock_guard lock(TheStore().mutex);
    TheCounters().rules.push_back(FaultRule{fault, 0});
}

// The call counts stay as they are.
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

// Fault rules stay, and so do their match counts, so a rule waiting for its nth call is not set
// back.
void ResetCounters() {
    std::lock_guard lock(TheStore().mutex);
    TheCounters().total = 0;
    std::fill(std::begin(TheCounters().byCall), std::end(TheCounters().byCall), 0);
}

std::optional<StoredValue> Peek(HKEY root, WStringView keyPath, WStringView valueName) {
    std::lock_guard lock(TheStore().mutex);
    Key* base = RootKey(root);
    Key* key = base == nullptr ? nullptr : FindKey(*base, SplitPath(keyPath));
    Value* value = key == nullptr ? nullptr : key->FindValue(valueName);
    if (value == nullptr) return std::nullopt;
    // A copy, so it stays valid after the lock is released.
    return StoredValue{value->type, value->bytes};
}

bool KeyExists(HKEY root, WStringView keyPath) {
    std::lock_guard lock(TheStore().mutex);
    Key* base = RootKey(root);
    return base != nullptr && FindKey(*base, SplitPath(keyPath)) != nullptr;
}

// A missing key and a key without values both give an empty list; KeyExists tells them apart.
std::vector<WString> ValueNames(HKEY root, WStringView keyPath) {
    std::lock_guard lock(TheStore().mutex);
    std::vector<WString> names;
    Key* base = RootKey(root);
    Key* key = base == nullptr ? nullptr : FindKey(*base, SplitPath(keyPath));
    if (key != nullptr)
        for (const auto& value : key->values) names.push_back(value.name);
    return names;
}

void SetRewriteThreshold(std::optional<uint64_t> bytes) {
    std::lock_guard lock(TheStore().mutex.WithoutFile());
    g_rewriteThreshold = bytes;
}

std::string FormatHiveFile(const Key& currentUser) {
    std::string bytes = HeaderBytes(Encoding::Utf8);
    AppendHive(currentUser, Encoding::Utf8, bytes);
    return bytes;
}

Key ParseHiveFile(std::string_view fileBytes) {
    Key hive;
    Document document;
    // A hive that was read only in part is thrown away for an empty key.
    if (Reader(hive, document, false).Read(fileBytes) != ParseResult::Read) return Key{};
    return hive;
}

void Reset() {
    std::lock_guard lock(TheStore().mutex);
    TheStore().currentUser = Key{};
    TheStore().localMachine = Key{};
    // Drops the fault rules together with the counts.
    TheCounters() = Counters{};
    ForgetFileState();
}

}  // namespace kestrane::posix_registry
