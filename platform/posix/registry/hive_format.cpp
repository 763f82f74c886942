/*
 * Turns registry keys and single changes into the bytes of a registry file, in UTF-8 or
 * little-endian UTF-16. AppendHive gives the sections of a whole tree and HeaderBytes what stands
 * before them, while ChangeText gives the section for one change. Sections are composed as wide
 * text by the regedit functions and converted by Encode at the end. Bytes that a section is to
 * follow need CloseLastLine first, or an open wrapped line would swallow the section's first line.
 */
#include <memory>

#include "platform/posix/registry/hive_text.h"

namespace kestrane::posix_registry {

std::string Encode(WStringView text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return ToUtf8(text);
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (WChar c : text) {
        auto unit = static_cast<uint16_t>(c);
        // Low byte first whatever the host's byte order: U+20AC becomes AC 20. A surrogate pair
        // passes through as its two units.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool EndsWithLineBreak(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Utf8) return !bytes.empty() && bytes.back() == '\n';
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\n' && bytes.back() == '\0';
}

void EnsureLineBreak(std::string& bytes, Encoding encoding) {
    if (!bytes.empty() && !EndsWithLineBreak(bytes, encoding)) bytes += Encode(kLineEnd, encoding);
}

namespace {

// Whether the last line of `bytes` ends in the "\" of wrapped hex data, so
// that whatever line came next would be read as part of it.
bool LastLineWraps(std::string_view bytes, Encoding encoding) {
    const size_t unit = encoding == Encoding::Utf16 ? 2 : 1;
    // The closing break is dropped first, or the search below would stop at it and find an empty
    // last line. In UTF-8, "a\r\nb\\\r\n" shrinks from 7 bytes to 6, the search stops at start 3,
    // and the last line is "b\\\r".
    if (EndsWithLineBreak(bytes, encoding)) bytes.remove_suffix(unit);
    size_t start = bytes.size();
    while (start >= unit && !(bytes[start - unit] == '\n' && (unit == 1 || bytes[start - 1] == '\0'))) start -= unit;
    std::string_view last = bytes.substr(start);
    WString text;
    if (encoding == Encoding::Utf8) {
        text = FromUtf8(last);
    } else {
        for (size_t i = 0; i + 1 < last.size(); i += 2)
            text.push_back(
                static_cast<WChar>(static_cast<uint8_t>(last[i]) | (static_cast<uint8_t>(last[i + 1]) << 8)));
    }
    WString joined;
    return regedit::JoinLine(joined, text);
}

}  // namespace

void CloseLastLine(std::string& bytes, Encoding encoding) {
    // The break must come first: it ends the physical line, and only a further, blank one ends the
    // wrapped data.
    EnsureLineBreak(bytes, encoding);
    if (LastLineWraps(bytes, encoding)) bytes += Encode(kLineEnd, encoding);
}

bool PrintableName(WStringView name) {
    for (WChar c : name)
        if (c < 0x20) return false;
    return true;
}

namespace {

WString JoinedPath(const std::vector<WString>& pieces) {
    WString path(kRootName);
    for (const auto& piece : pieces) {
        path.push_back(WIDE('\\'));
        path += piece;
    }
    return path;
}

void AppendSection(const Key& key, const WString& path, Encoding encoding, std::string& out) {
    WString text = regedit::FormatKeyLine(path);
    for (const auto& value : key.values) text += regedit::FormatValueLine({value.name, value.type, value.bytes});
    out += Encode(text, encoding);
    // These are raw bytes from the file, so they bypass Encode; `encoding` must be the one they
    // were read in.
    out += key.fileLines;
    out += Encode(kLineEnd, encoding);
}

}  // namespace

// The current user's keys as sections, each followed by a blank line: the
// root only for values or lines of its own, every other key even when empty
// so that it still exists after a reload. Depth first in name order, without
// recursion.
void AppendHive(const Key& root, Encoding encoding, std::string& out) {
    struct Frame {
        const Key* key;
        std::map<WString, std::unique_ptr<Key>, CaseInsensitiveLess>::const_iterator next;
        size_t pathLength;
    };
    WString path(kRootName);
    if (!root.values.empty() || !root.fileLines.empty()) AppendSection(root, path, encoding, out);
    std::vector<Frame> frames{{&root, root.subkeys.begin(), path.size()}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.key->subkeys.end()) {
            frames.pop_back();
            continue;
        }
        // The iterator moves on before the push below, which may reallocate `frames` and leave
        // `frame` dangling. `subkey` refers into the map and stays valid.
        const auto& [name, subkey] = *frame.next++;
        // Cuts off what the previous sibling's subtree added: after HKEY_CURRENT_USER\A\B the
        // root's frame cuts back to 17 characters before \C is added.
        path.resize(frame.pathLength);
        path += WIDE("\\");
        path += name;
        AppendSection(*subkey, path, encoding, out);
        frames.push_back({subkey.get(), subkey->subkeys.begin(), path.size()});
    }
}

std::string HeaderBytes(Encoding encoding) {
    // Reader::Read takes a file for UTF-16 only by these two bytes; they are added outside Encode,
    // which writes no mark.
    std::string bytes = encoding == Encoding::Utf16 ? "\xFF\xFE" : "";
    return bytes + Encode(WString(WIDE("Windows Registry Editor Version 5.00")) + WString(kLineEnd) + WString(kLineEnd),
                          encoding);
}

std::string ChangeText(const FileChange& change, Encoding encoding, bool& writable) {
    // The text is built even when a name fails the test, so the caller must look at `writable`
    // before using it.
    writable = true;
    for (const auto& piece : change.path)
        if (!PrintableName(piece)) writable = false;
    const WString path = JoinedPath(change.path);
    WString text;
    switch (change.kind) {
    case FileChange::Kind::CreateKey: text = regedit::FormatKeyLine(path); break;
    case FileChange::Kind::SetValue:
        text = regedit::FormatKeyLine(path) +
               regedit::FormatValueLine({change.value->name, change.value->type, change.value->bytes});
        break;
    case FileChange::Kind::DeleteValue:
        text = regedit::FormatKeyLine(path) + regedit::FormatDeletedValueLine(change.valueName);
        break;
    case FileChange::Kind::DeleteKey: text = regedit::FormatDeletedKeyLine(path); break;
    case FileChange::Kind::EmptyKey:
        text = regedit::FormatDeletedKeyLine(path);
        // Deleting drops the values and subkeys, and the second section brings the key back empty.
        // The root needs no second section, since Reader::Delete resets it in place.
        if (!change.path.empty()) text += WString(kLineEnd) + regedit::FormatKeyLine(path);
        break;
    }
    return Encode(text + WString(kLineEnd), encoding);
}

}  // namespace kestrane::posix_registry
