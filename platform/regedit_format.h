#pragma once
// The text format of the Windows registry editor (.reg files, "Windows
// Registry Editor Version 5.00"): what regedit exports and imports. The
// posix registry keeps its current-user hive in it, and kestrane-diag writes
// registration scripts in it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace kestrane::regedit {

struct Value {
    WString name;  // empty for the key's default value, written as @
    DWORD type = REG_NONE;
    std::vector<uint8_t> bytes;

    bool operator==(const Value&) const = default;
};

struct Section {
    WString keyPath;  // with its root, e.g. HKEY_CURRENT_USER\Software\Kestrane
    std::vector<Value> values;

    bool operator==(const Section&) const = default;
};

// The header line, then each section with its values, CRLF line ends. A
// value comes out in the readable form ("text", dword:) only when that form
// gives back exactly its bytes; otherwise as hex(N):, wrapped as regedit does.
WString FormatRegText(const std::vector<Section>& sections);

// The lines FormatRegText is made of, each with its CRLF: a key's line
// ([path]), a deleted key's ([-path]), a value's and a deleted value's
// ("name"=-).
WString FormatKeyLine(WStringView keyPath);
WString FormatDeletedKeyLine(WStringView keyPath);
WString FormatValueLine(const Value& value);
WString FormatDeletedValueLine(WStringView name);

// What one line says, once wrapped hex lines are joined (JoinLine).
struct Line {
    enum class Kind { Blank, Comment, Header, Key, DeletedKey, Value, DeletedValue, Unknown };
    Kind kind = Kind::Unknown;
    WString keyPath;  // Key and DeletedKey, with its root
    Value value;      // Value; DeletedValue has the name alone
};
Line ReadLine(WStringView line);

// Adds one line of the file to `line`, trimmed; true when it ends in the
// "\" of wrapped hex data, so that the next line belongs to it too.
bool JoinLine(WString& line, WStringView physicalLine);

// Sections in file order. Long hex lines may be wrapped with "\" or not.
// Lines it cannot read (and deletions, [-key] and "name"=-) are passed over.
std::vector<Section> ParseRegText(WStringView text);

// The bytes regedit saves: UTF-16LE after a byte order mark.
std::string EncodeUtf16LeWithBom(WStringView text);

// Text of a .reg file: UTF-16LE with its byte order mark, otherwise UTF-8
// (with or without one).
WString DecodeRegFile(std::string_view bytes);

}  // namespace kestrane::regedit
