#pragma once
// The in-memory registry behind the posix Reg* functions. Keys and value
// names compare without regard to ASCII case, as on Windows.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/win32_types.h"
#include "platform/text.h"

namespace kestrane::posix_registry {

struct CaseInsensitiveLess {
    bool operator()(const WString& a, const WString& b) const noexcept { return CompareIgnoringAsciiCase(a, b) < 0; }
};

struct Value {
    WString name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;
};

struct Key {
    Key() = default;
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;
    // Tears the subtree down without recursion: a deep tree needs no deep stack.
    ~Key();

    std::vector<Value> values;  // in the order they were first written, as Windows lists them
    std::map<WString, std::unique_ptr<Key>, CaseInsensitiveLess> subkeys;
    // Lines of the key's sections in the registry file that could not be
    // read, as the file held them; written back with the key, gone with it.
    std::string fileLines;

    Value* FindValue(WStringView name) noexcept;
};

enum class Hive { CurrentUser, LocalMachine };

// Held by every registry call. While a registry file is configured, taking
// it also takes the file's lock and reads what changed in the file into the
// current-user hive, and giving it back releases the file (file.h): a
// lock_guard on it does file I/O, so that a call sees and changes the file
// as one step. A call asks FileCallStatus() whether it may go on, and hands
// what it changed to CommitFileChange().
class StoreMutex {
public:
    void lock();
    void unlock() noexcept;
    // For a call that needs no hive (closing a handle): the mutex alone.
    std::mutex& WithoutFile() noexcept { return mutex_; }

private:
    // With the mutex held: the file's half of lock() and unlock().
    static void EnterFile() noexcept;
    static void LeaveFile() noexcept;

    std::mutex mutex_;
};

struct Store {
    StoreMutex mutex;
    Key currentUser;
    Key localMachine;

    Key& Root(Hive hive) noexcept { return hive == Hive::CurrentUser ? currentUser : localMachine; }
};

Store& TheStore();

// Splits a key path at backslashes, dropping empty pieces.
std::vector<WString> SplitPath(WStringView path);

// Walks from `root` along `path`; null when a key is missing.
Key* FindKey(Key& root, const std::vector<WString>& path) noexcept;

}  // namespace kestrane::posix_registry
