/*
 * Decides where a per-machine registration goes, probes whether its keys can be written, and keeps
 * what is needed to undo it. The planned values themselves are written by the caller, in this
 * order: FindWriteRefusal before anything changes, Remember before each write, and RollBack once a
 * write has failed. Probe, snapshot and restore share the target's root and view, so they see the
 * same keys.
 */
#include "tools/kestrane-diag/office/registration_writer.h"

#include <algorithm>

#include "platform/unique_hkey.h"
#include "tools/kestrane-diag/readers/binary_image.h"

namespace kestrane::diag {
namespace {

// Counts separators, so a key scores one more than its parent: "Software\A\B" gives 2,
// "Software\A" gives 1. RollBack sorts on this.
size_t Depth(const WString& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), WIDE('\\'))); }

// Gives an empty path for a single component, which is what ends the upward walks below.
WString Parent(const WString& path) {
    const size_t separator = path.rfind(WIDE('\\'));
    return separator == WString::npos ? WString() : path.substr(0, separator);
}

}  // namespace

RegistryView ViewOf(const RegistrationTarget& target) { return ViewOfBits(target.viewBits); }

RegistrationTarget MachineTargetFor(const WString& modulePath, bool& guessed) {
    const auto image = InspectBinary(modulePath);
    guessed = !image || image->bits == 0;
    return PerMachineTarget(guessed ? ProcessBits() : image->bits);
}

std::optional<WriteRefusal> FindWriteRefusal(const RegistrationTarget& target,
                                             const std::vector<PlannedValue>& values) {
    std::vector<WString> checked;
    for (const auto& planned : values) {
        // A key that is missing is created in its parent; any other failure
        // to open one is a refusal of its own.
        for (WString path = planned.keyPath;; path = Parent(path)) {
            // Values often share a key or an ancestor, so a walk stops at a path already opened.
            // Missing keys are not recorded; a second value below one climbs again to the same
            // ancestor.
            if (std::find(checked.begin(), checked.end(), path) != checked.end()) break;
            UniqueHKey key;
            const LSTATUS status =
                RegOpenKeyExW(target.root, path.c_str(), 0, KEY_READ | KEY_WRITE | ViewAccessFlag(target), key.put());
            // The empty path opens the root itself. It is its own parent, so climbing on from it
            // would never end.
            if (status == ERROR_FILE_NOT_FOUND && !path.empty()) continue;
            checked.push_back(path);
            if (status != ERROR_SUCCESS) return WriteRefusal{path, status};
            break;
        }
    }
    return std::nullopt;
}

void RegistrationUndo::Remember(const PlannedValue& planned) {
    const RegistryView view = ViewOf(target_);
    // Records each missing key from the value's own up to the nearest existing one. With only
    // Software\A present, Software\A\B\C records C's path, then B's. After the write they would
    // all exist, hence the call beforehand.
    for (WString path = planned.keyPath; !path.empty() && !KeyExists(target_.root, path, view); path = Parent(path))
        if (std::find(createdKeys_.begin(), createdKeys_.end(), path) == createdKeys_.end())
            createdKeys_.push_back(path);
    values_.push_back(
        {planned.keyPath, planned.name, QueryValue(target_.root, planned.keyPath, planned.name.c_str(), view)});
}

LSTATUS RegistrationUndo::RollBack() {
    const RegistryView view = ViewOf(target_);
    LSTATUS first = ERROR_SUCCESS;
    auto note = [&](LSTATUS status) {
        if (first == ERROR_SUCCESS && status != ERROR_SUCCESS) first = status;
    };
    // Backwards, so that a value remembered twice ends with its earliest data.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it) {
        if (it->value) {
            note(SetValue(target_.root, it->keyPath, it->name.c_str(), it->value->type, it->value->bytes, view));
        } else {
            const LSTATUS status = DeleteValue(target_.root, it->keyPath, it->name.c_str(), view);
            // The write that failed may never have made the value, so its absence is no failure.
            if (status != ERROR_FILE_NOT_FOUND) note(status);
        }
    }
    std::vector<WString> keys = createdKeys_;
    // Deepest first, since a key still holding a subkey is not empty: A\B\C goes before A\B.
    std::stable_sort(keys.begin(), keys.end(), [](const WString& a, const WString& b) { return Depth(a) > Depth(b); });
    for (const auto& keyPath : keys) {
        bool deleted = false;
        // A created key that has since gained other content is left in place, and that counts as
        // success.
        note(DeleteKeyIfEmpty(target_.root, keyPath, deleted, view));
    }
    // With both lists empty, a second RollBack does nothing and returns ERROR_SUCCESS.
    values_.clear();
    createdKeys_.clear();
    return first;
}

std::string ValueLabel(const RegistrationTarget& target, const PlannedValue& planned) {
    return DisplayPath(target.root, planned.keyPath) + " " +
           (planned.name.empty() ? std::string("@") : ToUtf8(planned.name)) + " = " + DescribeValue(planned.value);
}

std::string ScopeWords(const RegistrationTarget& target) {
    if (target.scope == RegistrationScope::PerUser) return "for the current user";
    return std::string("for every user (HKLM, ") + ViewName(ViewOf(target)) + " view)";
}

}  // namespace kestrane::diag
