#pragma once
// What this process knows of the registry file between calls, and the steps
// a call takes on it: read it into the hive (sync.cpp), write a change to it
// (write.cpp). Only the registry's own files include this.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/registry/hive_text.h"
#include "platform/posix/registry/lock.h"
#include "platform/posix/unique_fd.h"

namespace kestrane::posix_registry {

struct FileState {
    std::string configured;  // KESTRANE_REGISTRY_FILE as last seen; empty while unset
    std::string target;      // the file itself, symbolic links followed

    bool loaded = false;  // the hive in memory, `document` and `seen` describe the file
    bool exists = false;
    Document document;
    Record seen;  // the record as of the last read or write; seen.file is the file then
    struct stat info {};

    // This call.
    bool active = false;
    LSTATUS status = ERROR_SUCCESS;
    UniqueFd lockFd;
    bool lockWritable = false;
    int lockError = 0;  // why there is no lock, or no writable one
    // The last wait for the lock ran out: until it is free again, calls try
    // it once instead of waiting.
    bool lockStuck = false;

    std::optional<std::string> failure;
};

FileState& TheState();

// Records why the call fails, the first reason of the call kept for a person.
LSTATUS Fail(FileState& s, LSTATUS status, const std::string& why);
std::string Reason(int error);
std::string Folder(const std::string& path);
// Looks at what lies at the target; false when the call must fail.
bool Examine(FileState& s);

// Brings `currentUser` in step with the file, reading only what was
// appended when the lock's record allows it.
void Sync(FileState& s, Key& currentUser);

// Appends a change's section to the file, or writes the file anew with the
// whole hive.
LSTATUS Append(FileState& s, std::string bytes);
LSTATUS Rewrite(FileState& s, const Key& currentUser);

}  // namespace kestrane::posix_registry
