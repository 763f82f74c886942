#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/regedit_format.h"

namespace posix_registry {
namespace {

constexpr WStringView kRootName = WIDE("HKEY_CURRENT_USER");

// The root is listed only for values of its own; every other key is listed
// even when empty, so that it still exists after a reload.
void AppendSections(const Key& key, const WString& path, bool isRoot, std::vector<regedit::Section>& sections) {
    if (!isRoot || !key.values.empty()) {
        regedit::Section section{path, {}};
        for (const auto& value : key.values) section.values.push_back({value.name, value.type, value.bytes});
        sections.push_back(std::move(section));
    }
    for (const auto& [name, subkey] : key.subkeys) AppendSections(*subkey, path + WIDE("\\") + name, false, sections);
}

Key* CreatePath(Key& root, WStringView path) {
    Key* node = &root;
    for (auto& piece : SplitPath(path)) {
        auto found = node->subkeys.find(piece);
        if (found == node->subkeys.end()) found = node->subkeys.emplace(std::move(piece), std::make_unique<Key>()).first;
        node = found->second.get();
    }
    return node;
}

// Names compare exactly here: a change of case is a change to write.
bool SameKey(const Key& a, const Key& b) {
    if (a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const Value& x = a.values[i];
        const Value& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.bytes != y.bytes) return false;
    }
    for (auto x = a.subkeys.begin(), y = b.subkeys.begin(); x != a.subkeys.end(); ++x, ++y)
        if (x->first != y->first || !SameKey(*x->second, *y->second)) return false;
    return true;
}

Key CopyKey(const Key& key) {
    Key copy;
    copy.values = key.values;
    for (const auto& [name, subkey] : key.subkeys) copy.subkeys.emplace(name, std::make_unique<Key>(CopyKey(*subkey)));
    return copy;
}

// What this process knows about the file between calls.
struct FileSync {
    std::string path;           // the file in use; empty while the variable is unset
    bool loaded = false;        // lastHive holds what the file held as lastFileBytes
    std::string lastFileBytes;  // the file as this process last read or wrote it
    Key lastHive;               // the hive as last loaded or saved, to tell whether a call changed it
    int lockFd = -1;            // held from BeginFileSync to EndFileSync
    bool syncing = false;       // this call read the file, so it may write it back
};

FileSync& TheSync() {
    static FileSync sync;
    return sync;
}

// The whole file; empty when it does not exist, none when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

// Written beside the file and renamed over it, so that a reader never sees
// half a file.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    bool complete = close(fd) == 0 && written == bytes.size();
    if (complete && rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}

int LockFile(const std::string& path) {
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

std::string FormatHiveFile(const Key& currentUser) {
    std::vector<regedit::Section> sections;
    AppendSections(currentUser, WString(kRootName), true, sections);
    return ToUtf8(regedit::FormatRegText(sections));
}

Key ParseHiveFile(std::string_view fileBytes) {
    Key hive;
    for (auto& section : regedit::ParseRegText(regedit::DecodeRegFile(fileBytes))) {
        WStringView path = section.keyPath;
        if (path.size() < kRootName.size() || !EqualsIgnoringAsciiCase(path.substr(0, kRootName.size()), kRootName))
            continue;
        path.remove_prefix(kRootName.size());
        if (!path.empty() && path.front() != WIDE('\\')) continue;
        Key* key = CreatePath(hive, path);
        for (auto& value : section.values) {
            if (Value* existing = key->FindValue(value.name)) {
                existing->type = value.type;
                existing->bytes = std::move(value.bytes);
            } else {
                key->values.push_back(Value{std::move(value.name), value.type, std::move(value.bytes)});
            }
        }
    }
    return hive;
}

void BeginFileSync(Key& currentUser) noexcept {
    FileSync& sync = TheSync();
    try {
        const char* named = std::getenv(kRegistryFileVariable);
        if (named == nullptr || *named == '\0') {
            sync.path.clear();
            sync.loaded = false;
            return;
        }
        if (sync.path != named) {
            sync.path = named;
            sync.loaded = false;
        }
        sync.lockFd = LockFile(sync.path);
        if (sync.lockFd < 0) return;
        auto bytes = ReadWholeFile(sync.path);
        if (!bytes) return;
        if (!sync.loaded || *bytes != sync.lastFileBytes) {
            Key hive = ParseHiveFile(*bytes);
            sync.lastHive = CopyKey(hive);
            sync.lastFileBytes = std::move(*bytes);
            currentUser = std::move(hive);
            sync.loaded = true;
        }
        sync.syncing = true;
    } catch (...) {
        // Out of memory: this call works on the hive as it is in memory.
    }
}

void EndFileSync(const Key& currentUser) noexcept {
    FileSync& sync = TheSync();
    try {
        if (sync.syncing && !SameKey(currentUser, sync.lastHive)) {
            std::string text = FormatHiveFile(currentUser);
            if (ReplaceFile(sync.path, text)) {
                sync.lastFileBytes = std::move(text);
                sync.lastHive = CopyKey(currentUser);
            }
        }
    } catch (...) {
        // Not saved now; a later call writes the hive once it can.
    }
    sync.syncing = false;
    if (sync.lockFd >= 0) {
        flock(sync.lockFd, LOCK_UN);
        close(sync.lockFd);
        sync.lockFd = -1;
    }
}

}  // namespace posix_registry
