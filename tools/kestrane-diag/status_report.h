#pragma once
// Everything `status` reports about one host, read from the registry and
// the file system; nothing is written.

#include <optional>
#include <string>
#include <vector>

#include "tools/kestrane-diag/binary_image.h"
#include "tools/kestrane-diag/office_hosts.h"
#include "tools/kestrane-diag/registry_access.h"
#include "tools/kestrane-diag/verdict.h"

namespace diag {

struct FileBeside {
    WString path;
    bool exists = false;
};

struct ClassRegistration {
    HKEY root;
    WString keyPath;  // ...\CLSID\{clsid}\InprocServer32
    WString modulePath;
    std::optional<WString> threadingModel;
    bool moduleExists = false;
    std::optional<BinaryImage> image;
    bool matchesProcess = false;  // a library of this process's bitness
    FileBeside managedAssembly;
    FileBeside activationHelper;
};

struct LoadBehaviorEntry {
    HKEY root;
    WString keyPath;
    bool keyExists = false;
    std::optional<DWORD> value;
};

struct OfficeVersionEntry {
    WString version;                     // "16.0"
    std::vector<WString> disabledItems;  // names of DisabledItems values that mention the add-in
    std::optional<DWORD> doNotDisable;   // its DoNotDisableAddinList value, when listed
};

struct SnapshotEntry {
    const WChar* name;
    std::optional<WString> text;
};

struct HostStatus {
    const OfficeHost* host = nullptr;
    bool switchOn = false;
    std::optional<RegistryValue> switchValue;
    std::vector<SnapshotEntry> snapshot;
    Verdict verdict;
    std::optional<ClassRegistration> registration;
    std::vector<LoadBehaviorEntry> loadBehavior;  // HKCU, then HKLM
    std::vector<OfficeVersionEntry> officeVersions;
};

HostStatus GatherHostStatus(const OfficeHost& host);

// What Office means by a LoadBehavior value; null for one it does not use.
const char* LoadBehaviorMeaning(DWORD value);

// Whether `blob` holds `needle` as UTF-16LE text, ignoring ASCII case.
bool BlobMentions(const std::vector<uint8_t>& blob, WStringView needle);

// Software\Classes\CLSID\{clsid}\InprocServer32, and the Office add-in key.
WString InprocServerKey(const OfficeHost& host);
WString OfficeAddinKey(const OfficeHost& host);

}  // namespace diag
