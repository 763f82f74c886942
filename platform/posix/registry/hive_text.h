#pragma once
// The current user's hive as the registry file's text: reading it back with
// what the registry does not own kept byte for byte, and writing it whole or
// one change at a time.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/registry/file.h"
#include "platform/posix/registry/store.h"
#include "platform/regedit_format.h"

namespace kestrane::posix_registry {

inline constexpr WStringView kRootName = WIDE("HKEY_CURRENT_USER");
inline constexpr WStringView kLineEnd = WIDE("\r\n");

enum class Encoding { Utf8, Utf16 };

std::string Encode(WStringView text, Encoding encoding);
bool EndsWithLineBreak(std::string_view bytes, Encoding encoding);
void EnsureLineBreak(std::string& bytes, Encoding encoding);
// Ends `bytes` with a whole line that nothing after it joins: a blank line
// closes wrapped data left open.
void CloseLastLine(std::string& bytes, Encoding encoding);

// Key names are printable on Windows; one with a control character cannot
// be written as a section line either.
bool PrintableName(WStringView name);

// What a file holds besides the current user's keys, and how to write to it.
struct Document {
    Encoding encoding = Encoding::Utf8;
    bool hasHeader = false;  // false: empty, or nothing but blank lines
    bool strayByte = false;  // UTF-16 of an odd length: the last byte belongs to no character
    std::string before;      // up to the first section of the current user's, byte for byte
    std::string after;       // what the registry does not own after it, byte for byte
    bool endsWithLineBreak = true;
    bool endsInWrap = false;  // its last line is wrapped data left open
};

enum class ParseResult { Read, NotRegistryText, TooDeep };

// Reads the file's lines into `hive` and `document`. With `onlyChanges`,
// the bytes are what was appended since the last read: they may hold
// nothing but sections of the current user's and their values, or the
// result is NotRegistryText (then the whole file must be read again).
class Reader {
public:
    Reader(Key& hive, Document& document, bool onlyChanges)
        : hive_(hive), document_(document), onlyChanges_(onlyChanges), sawHeader_(onlyChanges) {}

    ParseResult Read(std::string_view bytes);

    size_t deepest() const { return deepest_; }
    size_t line() const { return lineNumber_; }

private:
    enum class State { Foreign, Ours, Deleted };

    WString Decode(std::string_view raw) const;
    bool Faithful(std::string_view raw) const;
    void KeepForeign(std::string_view raw);
    ParseResult Take(const WString& text, std::string_view raw);
    void Apply(regedit::Line& line);
    void Delete(const std::vector<WString>& pieces);

    Key& hive_;
    Document& document_;
    const bool onlyChanges_;
    bool sawHeader_;
    bool seenOurs_ = false;
    State state_ = State::Foreign;
    Key* current_ = nullptr;
    const Key* indexed_ = nullptr;  // the key `positions_` indexes
    std::map<WString, size_t, CaseInsensitiveLess> positions_;
    size_t deepest_ = 0;
    size_t lineNumber_ = 0;
};

// The current user's keys as sections, each followed by a blank line.
void AppendHive(const Key& root, Encoding encoding, std::string& out);
std::string HeaderBytes(Encoding encoding);
// The section a change appends; `writable` is false when a key name in it
// cannot be written.
std::string ChangeText(const FileChange& change, Encoding encoding, bool& writable);

}  // namespace kestrane::posix_registry
