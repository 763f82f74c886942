#include "tools/kestrane-diag/office/resiliency.h"

#include "registration/office_keys.h"
#include "tools/kestrane-diag/cli/product_names.h"
#include "tools/kestrane-diag/cli/tool_paths.h"
#include "tools/kestrane-diag/readers/byte_reader.h"

namespace kestrane::diag {
namespace {

// No Windows path is longer than 32767 UTF-16 units.
constexpr uint32_t kMaxTextBytes = 65536;

WString FileNameOf(const WString& path) {
    const size_t separator = path.find_last_of(WIDE("\\/"));
    return separator == WString::npos ? path : path.substr(separator + 1);
}

// Ours only when it is exactly our DLL: the registered path, compared as
// Windows compares paths (ignoring case) after expanding variables. A name
// alone is not enough: another vendor's build may be called Kestrane.dll too.
bool IsOurModule(const WString& path, const std::optional<WString>& modulePath) {
    return modulePath && !modulePath->empty() && !path.empty() &&
           EqualsIgnoringAsciiCase(ExpandVariables(path), *modulePath);
}

// Whether `text` is, as a whole, our ProgId or our DLL's path.
bool NamesAddin(const WString& text, const AddinSpec& host, const std::optional<WString>& modulePath) {
    return EqualsIgnoringAsciiCase(text, host.progId) || IsOurModule(text, modulePath);
}

// A value's data read as one text: UTF-16LE without its closing NULs. None
// for a number or anything else that is no text.
std::optional<WString> WholeText(const RegistryValue& value) {
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_BINARY) return std::nullopt;
    if (value.bytes.size() % 2 != 0) return std::nullopt;
    WString text = FromUtf16Le(value.bytes);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

// A text of `bytes` bytes, NUL included, ending in its only NUL.
std::optional<WString> TerminatedText(const ByteReader& b, size_t at, uint32_t bytes) {
    auto slice = b.Slice(at, bytes);
    if (!slice || bytes < 2 || bytes % 2 != 0) return std::nullopt;
    WString text = FromUtf16Le(*slice);
    if (text.back() != 0) return std::nullopt;
    text.pop_back();
    if (text.find(WChar{0}) != WString::npos) return std::nullopt;
    return text;
}

}  // namespace

std::string DisabledItemTypeName(uint32_t type) {
    switch (type) {
    case 1: return "add-in";
    case 2: return "document";
    case 3: return "task pane";
    default: return "type " + std::to_string(type);
    }
}

DisabledItem DecodeDisabledItem(const WString& valueName, const RegistryValue& value,
                                const std::optional<WString>& modulePath) {
    DisabledItem item;
    item.valueName = valueName;
    auto unreadable = [&](std::string problem) {
        item.problem = std::move(problem);
        item.mentionsAddin = BlobMentions(value.bytes, WIDE_TEXT(KESTRANE_WINDOWS_MODULE_FILE)) ||
                             (modulePath && BlobMentions(value.bytes, *modulePath));
        return item;
    };
    if (value.type != REG_BINARY) return unreadable(TypeName(value.type) + ", not REG_BINARY");
    const ByteReader b(value.bytes.data(), value.bytes.size());
    if (b.size() < 12) return unreadable(std::to_string(b.size()) + " bytes, shorter than its 12-byte header");
    const uint32_t type = *b.U32(0), pathBytes = *b.U32(4), nameBytes = *b.U32(8);
    if (pathBytes > kMaxTextBytes || nameBytes > kMaxTextBytes)
        return unreadable("its header gives texts longer than any path");
    const uint64_t expected = 12 + uint64_t{pathBytes} + nameBytes;
    if (b.size() < expected)
        return unreadable("truncated: its header gives " + std::to_string(expected) + " bytes, it holds " +
                          std::to_string(b.size()));
    if (b.size() > expected)
        return unreadable("oversized: its header gives " + std::to_string(expected) + " bytes, it holds " +
                          std::to_string(b.size()));
    auto path = TerminatedText(b, 12, pathBytes);
    auto name = TerminatedText(b, 12 + pathBytes, nameBytes);
    if (!path || !name) return unreadable("a text does not end in its only NUL");
    item.readable = true;
    item.type = type;
    item.path = *path;
    item.friendlyName = *name;
    item.namesAddin = IsOurModule(item.path, modulePath);
    item.namesMscoree = EqualsIgnoringAsciiCase(FileNameOf(item.path), WIDE("mscoree.dll"));
    return item;
}

const char* DoNotDisableReason(DWORD value) {
    switch (value) {
    case 1: return "boot load: kept enabled although it loaded slowly at startup";
    case 2: return "demand load: kept enabled although it loaded slowly on demand";
    case 3: return "crash: kept enabled although it crashed";
    case 4: return "folder switch: kept enabled although it handled a folder switch slowly";
    case 5: return "before folder switch: kept enabled although it handled the event before a folder switch slowly";
    case 6: return "item open: kept enabled although it handled opening an item slowly";
    case 7: return "iteration count: kept enabled although it was slow too many times";
    case 8: return "shutdown: kept enabled although it shut down slowly";
    case 9: return "crash, but allowed: it crashed and is kept enabled because it is on the allow list";
    case 10: return "crash, the user chose no: it crashed and the user chose not to disable it";
    default: return nullptr;
    }
}

bool IsOfficeVersion(const WString& name) {
    size_t dot = name.find(WIDE('.'));
    if (dot == WString::npos || dot == 0 || dot + 1 == name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (i != dot && (name[i] < WIDE('0') || name[i] > WIDE('9'))) return false;
    return true;
}

WString ResiliencyKey(WStringView version, const AddinSpec& host) {
    return OfficeVersionKey(version, host) + WIDE("\\Resiliency");
}

std::vector<OfficeVersionEntry> ReadResiliency(const AddinSpec& host, const std::optional<WString>& modulePath) {
    std::vector<OfficeVersionEntry> entries;
    for (const auto& version : SubKeyNames(HKEY_CURRENT_USER, kOfficeRoot)) {
        if (!IsOfficeVersion(version)) continue;
        OfficeVersionEntry entry;
        entry.version = version;
        entry.resiliencyKey = ResiliencyKey(version, host);
        const WString disabledKey = entry.resiliencyKey + WIDE("\\DisabledItems");
        for (const auto& [name, value] : Values(HKEY_CURRENT_USER, disabledKey)) {
            ++entry.disabledItemCount;
            DisabledItem item = DecodeDisabledItem(name, value, modulePath);
            if (item.readable && !item.namesAddin && !item.namesMscoree) continue;
            // Ours are always listed; of the rest, the first hundred.
            if (item.namesAddin || entry.disabledItems.size() < kMaxListedEntries)
                entry.disabledItems.push_back(std::move(item));
            else ++entry.disabledItemsLeftOut;
        }
        const WString crashingKey = entry.resiliencyKey + WIDE("\\CrashingAddinList");
        for (const auto& [name, value] : Values(HKEY_CURRENT_USER, crashingKey)) {
            // Its layout is not documented either: an entry is ours when its
            // whole name or its whole data is our ProgId or our DLL's path.
            // A part of either is not: "ContosoKestrane.dll" is someone else's.
            CrashingEntry crashing{name, DescribeValue(value), false};
            const auto data = WholeText(value);
            crashing.namesAddin = NamesAddin(name, host, modulePath) || (data && NamesAddin(*data, host, modulePath));
            if (crashing.namesAddin || entry.crashingAddins.size() < kMaxListedEntries)
                entry.crashingAddins.push_back(std::move(crashing));
            else ++entry.crashingLeftOut;
        }
        entry.doNotDisable =
            QueryDword(HKEY_CURRENT_USER, entry.resiliencyKey + WIDE("\\DoNotDisableAddinList"), host.progId);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool BlobMentions(const std::vector<uint8_t>& blob, WStringView needle) {
    if (needle.empty()) return false;
    // Office writes the texts at even offsets; both alignments are searched
    // so that a blob with an odd header still matches.
    WString folded(needle);
    for (WChar& c : folded) c = FoldAscii(c);
    for (size_t alignment = 0; alignment < 2 && alignment < blob.size(); ++alignment) {
        WString units = FromUtf16Le(blob.data() + alignment, blob.size() - alignment);
        for (WChar& c : units) c = FoldAscii(c);
        if (units.find(folded) != WString::npos) return true;
    }
    return false;
}

}  // namespace kestrane::diag
