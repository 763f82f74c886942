#pragma once
// Office's own bookkeeping of add-ins that failed, below
// HKCU\Software\Microsoft\Office\<version>\<App>\Resiliency: DisabledItems (hard-disabled
// add-ins), CrashingAddinList (add-ins that were loading when Office
// crashed) and DoNotDisableAddinList (add-ins Office must keep enabled).
// `status` reads it and `reenable` removes our entries, nothing else.

#include <optional>
#include <string>
#include <vector>

#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/office/registry_access.h"

namespace kestrane::diag {

// One DisabledItems value. Its layout is not documented; field reports give
// a REG_BINARY of: type (4 bytes: 1 add-in, 2 document, 3 task pane), the
// byte length of the path and of the friendly name (4 bytes each, NUL
// included), then both texts in UTF-16LE, each ending in NUL. A value of
// any other shape is unreadable and is never trusted or rewritten.
struct DisabledItem {
    WString valueName;
    bool readable = false;
    std::string problem;  // why it is unreadable
    uint32_t type = 0;
    WString path;  // lower-case, as Office writes it
    WString friendlyName;
    bool namesAddin = false;     // the path is our DLL
    bool namesMscoree = false;   // mscoree.dll: every managed add-in without a shim of its own
    bool mentionsAddin = false;  // unreadable, but our DLL's name is in its bytes
};

// `modulePath` is the DLL the class registration names, when there is one.
DisabledItem DecodeDisabledItem(const WString& valueName, const RegistryValue& value,
                                const std::optional<WString>& modulePath);
// "add-in", "document", "task pane", or "type N".
std::string DisabledItemTypeName(uint32_t type);

struct CrashingEntry {
    WString valueName;
    std::string value;  // as DescribeValue shows it
    bool namesAddin = false;
};

struct OfficeVersionEntry {
    WString version;  // "16.0"
    WString resiliencyKey;
    size_t disabledItemCount = 0;  // every value of DisabledItems
    // Those naming us (every one), then those naming mscoree.dll and the
    // unreadable ones, up to kMaxListedEntries; the rest are only counted.
    std::vector<DisabledItem> disabledItems;
    size_t disabledItemsLeftOut = 0;
    std::vector<CrashingEntry> crashingAddins;
    size_t crashingLeftOut = 0;
    std::optional<DWORD> doNotDisable;  // DoNotDisableAddinList\<ProgId>
};

inline constexpr size_t kMaxListedEntries = 100;

// The reason Office records in DoNotDisableAddinList; null for another value.
const char* DoNotDisableReason(DWORD value);

// One entry per HKCU\Software\Microsoft\Office\<version> key (16.0, 15.0, ...).
std::vector<OfficeVersionEntry> ReadResiliency(const AddinSpec& host, const std::optional<WString>& modulePath);

// Software\Microsoft\Office\<version>\<Word>\Resiliency: where that Office
// version records the add-ins it stopped or keeps enabled.
WString ResiliencyKey(WStringView version, const AddinSpec& host);

// Whether `name` looks like Office's version keys: digits, a dot, digits.
bool IsOfficeVersion(const WString& name);

// Whether `blob` holds `needle` as UTF-16LE text, ignoring ASCII case.
bool BlobMentions(const std::vector<uint8_t>& blob, WStringView needle);

}  // namespace kestrane::diag
