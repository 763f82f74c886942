/*
 * Holds the process's one registry store and the walks over its key tree. Locking the store's
 * mutex also begins a file call on the current user's hive, and unlocking ends it. Callers split a
 * path with SplitPath and pass the pieces to FindKey, under that lock.
 */
#include "platform/posix/registry/store.h"

#include "platform/posix/registry/file.h"

namespace kestrane::posix_registry {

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
    // The mutex comes first because the file call may replace the shared hive; unlock() goes in
    // reverse, so the file call ends before another thread gets in.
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
    // "A\\B\" gives A and B: the last round starts at the path's end, finds an empty piece and
    // drops it.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == WStringView::npos) end = path.size();
        if (end > start) pieces.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// An empty path yields the root itself.
Key* FindKey(Key& root, const std::vector<WString>& path) noexcept {
    Key* node = &root;
    for (const auto& piece : path) {
        auto found = node->subkeys.find(piece);
        if (found == node->subkeys.end()) return nullptr;
        node = found->second.get();
    }
    return node;
}

}  // namespace kestrane::posix_registry
