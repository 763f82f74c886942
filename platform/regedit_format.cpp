/*
 * Turns registry sections and values into .reg text and back again. Writing picks quoted text,
 * dword: or hex for each value; reading joins wrapped lines, has ReadLine classify each joined
 * line, and lets ParseRegText collect values under the key line above them. No state survives
 * between calls, so the order of lines alone decides which key a value belongs to. The work is
 * done on wide text, and the last two functions convert between that text and a file's bytes.
 */
#include "platform/regedit_format.h"

#include <cstdio>
#include <optional>

namespace kestrane::regedit {
namespace {

constexpr WStringView kHeader = WIDE("Windows Registry Editor Version 5.00");
constexpr WStringView kLineEnd = WIDE("\r\n");
// regedit keeps hex lines within 80 columns.
constexpr size_t kHexLineLimit = 80;

// ReadQuoted undoes these escapes: a\b"c is written as "a\\b\"c". Value data with control
// characters never gets here, because QuotableText refuses it, so the \n and \r branches matter
// for value names, where a raw line break would split the line.
void AppendQuoted(WString& out, WStringView text) {
    out.push_back(WIDE('"'));
    for (WChar c : text) {
        if (c == WIDE('\\') || c == WIDE('"')) {
            out.push_back(WIDE('\\'));
            out.push_back(c);
        } else if (c == WIDE('\n')) {
            out += WIDE("\\n");
        } else if (c == WIDE('\r')) {
            out += WIDE("\\r");
        } else {
            out.push_back(c);
        }
    }
    out.push_back(WIDE('"'));
}

// The text of REG_SZ bytes when "text" gives them back exactly: whole
// characters, one terminator at the end, and nothing that breaks the line.
std::optional<WString> QuotableText(const std::vector<uint8_t>& bytes) {
    // An odd count cannot be whole UTF-16 units, and fewer than two bytes cannot hold the
    // terminator.
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    WString text = FromUtf16Le(bytes);
    // Just one terminator is taken off. A second zero is below 0x20 and fails the loop, so doubly
    // terminated text goes out as hex; TextBytes puts back one terminator and could not restore
    // two.
    if (text.back() != 0) return std::nullopt;
    text.pop_back();
    for (WChar unit : text)
        if (static_cast<uint16_t>(unit) < 0x20) return std::nullopt;
    return text;
}

// The format must take one unsigned value. The longest results here, "hex(ffffffff):" and
// "dword:ffffffff", are 14 characters, which fit the buffer with their terminator.
WString AsciiText(const char* format, unsigned value) {
    char text[16] = {};
    std::snprintf(text, sizeof text, format, value);
    return WidenAscii(text);
}

// lineStart is the index in `out` where the current physical line begins, so a long name uses up
// room for bytes. With no bytes only the prefix is written, which ReadHexList reads back as an
// empty list.
void AppendHex(WString& out, size_t lineStart, DWORD type, const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += type == REG_BINARY ? WString(WIDE("hex:")) : AsciiText("hex(%x):", type);
    out.reserve(out.size() + bytes.size() * 3 + bytes.size() / 8);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(WIDE(','));
            // Room for the next byte, its comma and the "\" that wraps.
            if (out.size() - lineStart + 4 > kHexLineLimit) {
                // A continuation line opens with two spaces and each byte takes three characters.
                // After 24 bytes it is 74 long, and 74 + 4 still fits; after 25 it is 77, and 81
                // is over the limit, so it wraps.
                out += WIDE("\\\r\n  ");
                // The two spaces already belong to the new line and count towards its length.
                lineStart = out.size() - 2;
            }
        }
        out.push_back(static_cast<WChar>(kDigits[bytes[i] >> 4]));
        out.push_back(static_cast<WChar>(kDigits[bytes[i] & 0xF]));
    }
}

void AppendName(WString& out, WStringView name) {
    if (name.empty()) out.push_back(WIDE('@'));
    else AppendQuoted(out, name);
}

// A REG_SZ that cannot be quoted exactly, or a REG_DWORD that is not four bytes long, falls
// through to hex with its type kept: a two-byte REG_DWORD becomes hex(4):01,02.
void AppendValue(WString& out, const Value& value) {
    size_t lineStart = out.size();
    AppendName(out, value.name);
    out.push_back(WIDE('='));
    if (value.type == REG_SZ) {
        if (auto text = QuotableText(value.bytes)) {
            AppendQuoted(out, *text);
            return;
        }
    }
    if (value.type == REG_DWORD && value.bytes.size() == 4) {
        // The bytes are little-endian: 10 02 00 00 gives dword:00000210. The top byte is made
        // unsigned before the shift, since as an int it could run into the sign bit.
        unsigned number = value.bytes[0] | (value.bytes[1] << 8) | (value.bytes[2] << 16) |
                          (static_cast<unsigned>(value.bytes[3]) << 24);
        out += AsciiText("dword:%08x", number);
        return;
    }
    AppendHex(out, lineStart, value.type, value.bytes);
}

// --- reading

bool IsSpace(WChar c) { return c == WIDE(' ') || c == WIDE('\t'); }

WStringView TrimLeft(WStringView s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

// The '\r' is dropped at the right end because LogicalLines splits at '\n' alone and leaves it
// there.
WStringView Trim(WStringView s) {
    s = TrimLeft(s);
    while (!s.empty() && (IsSpace(s.back()) || s.back() == WIDE('\r'))) s.remove_suffix(1);
    return s;
}

// Lines with wrapped hex data joined.
std::vector<WString> LogicalLines(WStringView text) {
    std::vector<WString> lines;
    WString pending;
    bool continuing = false;
    size_t start = 0;
    // With <= the last line needs no line break, and text ending in one yields a final empty line.
    // After the last piece start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(WIDE('\n'), start);
        if (end == WStringView::npos) end = text.size();
        WStringView raw = text.substr(start, end - start);
        start = end + 1;
        // JoinLine appends to `pending`, so wrapped pieces pile up there until one does not
        // continue.
        continuing = JoinLine(pending, raw);
        if (continuing) continue;
        lines.push_back(std::move(pending));
        pending.clear();
    }
    // Text that stops in the middle of wrapped data still gives the part joined so far.
    if (continuing) lines.push_back(std::move(pending));
    return lines;
}

// A quoted text starting at line[pos]; moves pos past its closing quote.
std::optional<WString> ReadQuoted(WStringView line, size_t& pos) {
    // On failure pos is left as it was; it moves only when a closing quote is found.
    if (pos >= line.size() || line[pos] != WIDE('"')) return std::nullopt;
    WString text;
    for (size_t i = pos + 1; i < line.size(); ++i) {
        WChar c = line[i];
        if (c == WIDE('"')) {
            pos = i + 1;
            return text;
        }
        // An escaped quote is consumed here together with its backslash, so the check above never
        // takes it for the closing one. A backslash before any other character stays as it is: \t
        // remains two characters.
        if (c == WIDE('\\') && i + 1 < line.size()) {
            WChar next = line[i + 1];
            if (next == WIDE('\\') || next == WIDE('"')) {
                text.push_back(next);
                ++i;
                continue;
            }
            if (next == WIDE('n') || next == WIDE('r')) {
                text.push_back(next == WIDE('n') ? WIDE('\n') : WIDE('\r'));
                ++i;
                continue;
            }
        }
        text.push_back(c);
    }
    return std::nullopt;
}

int HexDigit(WChar c) {
    if (c >= WIDE('0') && c <= WIDE('9')) return c - WIDE('0');
    if (c >= WIDE('a') && c <= WIDE('f')) return c - WIDE('a') + 10;
    if (c >= WIDE('A') && c <= WIDE('F')) return c - WIDE('A') + 10;
    return -1;
}

// 1 to `maxDigits` hexadecimal digits, nothing else.
std::optional<uint32_t> ReadHexNumber(WStringView digits, size_t maxDigits) {
    // Callers pass 2 or 8 digits. Eight fill the 32 bits exactly, so a larger limit would let the
    // shift lose digits.
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    uint32_t number = 0;
    for (WChar c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        number = (number << 4) | static_cast<uint32_t>(digit);
    }
    return number;
}

// A blank list is valid and means no bytes, but an empty item between or after commas is not:
// "01,,02" and "01," are both refused. One digit is enough for a byte, so "1,ff" gives 01 ff.
std::optional<std::vector<uint8_t>> ReadHexList(WStringView list) {
    std::vector<uint8_t> bytes;
    if (Trim(list).empty()) return bytes;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(WIDE(','), start);
        if (end == WStringView::npos) end = list.size();
        auto byte = ReadHexNumber(Trim(list.substr(start, end - start)), 2);
        if (!byte) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*byte));
        start = end + 1;
    }
    return bytes;
}

// Puts back the terminator that QuotableText took off, so empty text becomes two zero bytes.
std::vector<uint8_t> TextBytes(WStringView text) {
    std::vector<uint8_t> bytes;
    AppendUtf16Le(text, bytes);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The start of the data decides its form, and a fault anywhere in it refuses the whole value.
// `data` must come without leading spaces, as ReadValueLine passes it.
std::optional<Value> ReadData(WString name, WStringView data) {
    if (!data.empty() && data.front() == WIDE('"')) {
        size_t pos = 0;
        auto text = ReadQuoted(data, pos);
        if (!text || !Trim(data.substr(pos)).empty()) return std::nullopt;
        return Value{std::move(name), REG_SZ, TextBytes(*text)};
    }
    if (StartsWithIgnoringAsciiCase(data, "dword:")) {
        auto number = ReadHexNumber(Trim(data.substr(6)), 8);
        if (!number) return std::nullopt;
        return Value{std::move(name),
                     REG_DWORD,
                     {uint8_t(*number), uint8_t(*number >> 8), uint8_t(*number >> 16), uint8_t(*number >> 24)}};
    }
    if (!StartsWithIgnoringAsciiCase(data, "hex")) return std::nullopt;
    data.remove_prefix(3);
    DWORD type = REG_BINARY;
    if (!data.empty() && data.front() == WIDE('(')) {
        size_t close = data.find(WIDE(')'));
        if (close == WStringView::npos) return std::nullopt;
        // For "(2):" close is 2, so one digit is read. Empty parentheses give no digits and are
        // refused.
        auto number = ReadHexNumber(data.substr(1, close - 1), 8);
        if (!number) return std::nullopt;
        type = *number;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != WIDE(':')) return std::nullopt;
    auto bytes = ReadHexList(data.substr(1));
    if (!bytes) return std::nullopt;
    return Value{std::move(name), type, std::move(*bytes)};
}

// A value line, or a deletion ("name"=-) when `deleted` comes back true.
std::optional<Value> ReadValueLine(WStringView line, bool& deleted) {
    deleted = false;
    size_t pos = 0;
    WString name;
    if (!line.empty() && line.front() == WIDE('@')) {
        pos = 1;
    } else {
        auto quoted = ReadQuoted(line, pos);
        if (!quoted) return std::nullopt;
        name = std::move(*quoted);
    }
    WStringView rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != WIDE('=')) return std::nullopt;
    WStringView data = Trim(rest.substr(1));
    // Only a bare - deletes; the text "-" still has its quotes here and is read as REG_SZ.
    if (data == WIDE("-")) {
        deleted = true;
        return Value{std::move(name), REG_NONE, {}};
    }
    return ReadData(std::move(name), data);
}

// The match is exact, case included. ParseRegText does not insist on a header and skips it like a
// comment.
bool IsHeader(WStringView line) {
    return line == WIDE("Windows Registry Editor Version 5.00") || line == WIDE("REGEDIT4");
}

}  // namespace

WString FormatKeyLine(WStringView keyPath) {
    WString out(WIDE("["));
    out += keyPath;
    out += WIDE("]");
    out += kLineEnd;
    return out;
}

WString FormatDeletedKeyLine(WStringView keyPath) {
    WString out(WIDE("[-"));
    out += keyPath;
    out += WIDE("]");
    out += kLineEnd;
    return out;
}

WString FormatValueLine(const Value& value) {
    WString out;
    AppendValue(out, value);
    out += kLineEnd;
    return out;
}

WString FormatDeletedValueLine(WStringView name) {
    WString out;
    AppendName(out, name);
    out += WIDE("=-");
    out += kLineEnd;
    return out;
}

// Trimming first removes the indent of a continuation line and bares a "\" that stood before a
// '\r'. Only the "\" is dropped; the comma stays to part the bytes: "hex:01,\" and "  02" join to
// "hex:01,02".
bool JoinLine(WString& line, WStringView physicalLine) {
    line += Trim(physicalLine);
    size_t n = line.size();
    // A "\" after a comma, or after the colon of hex(N):, wraps the data.
    bool continues = n >= 2 && line[n - 1] == WIDE('\\') && (line[n - 2] == WIDE(',') || line[n - 2] == WIDE(':'));
    if (continues) line.pop_back();
    return continues;
}

// Expects a joined and trimmed line, as JoinLine leaves it. A bracket or value line that cannot be
// read keeps the kind Unknown.
Line ReadLine(WStringView text) {
    Line line;
    if (text.empty()) {
        line.kind = Line::Kind::Blank;
    } else if (text.front() == WIDE(';')) {
        line.kind = Line::Kind::Comment;
    } else if (IsHeader(text)) {
        line.kind = Line::Kind::Header;
    } else if (text.front() == WIDE('[')) {
        // The last bracket closes the key, so a path may itself contain ']'. An empty path, [] or
        // [-], fails the test below.
        size_t close = text.rfind(WIDE(']'));
        bool deleted = text.size() > 1 && text[1] == WIDE('-');
        size_t start = deleted ? 2 : 1;
        if (close != WStringView::npos && close > start) {
            line.kind = deleted ? Line::Kind::DeletedKey : Line::Kind::Key;
            line.keyPath = text.substr(start, close - start);
        }
    } else {
        bool deleted = false;
        if (auto value = ReadValueLine(text, deleted)) {
            line.kind = deleted ? Line::Kind::DeletedValue : Line::Kind::Value;
            line.value = std::move(*value);
        }
    }
    return line;
}

WString FormatRegText(const std::vector<Section>& sections) {
    WString out(kHeader);
    out += kLineEnd;
    for (const auto& section : sections) {
        out += kLineEnd;
        out += FormatKeyLine(section.keyPath);
        for (const auto& value : section.values) out += FormatValueLine(value);
    }
    out += kLineEnd;
    return out;
}

// A key that appears twice gives two sections; they are not merged. Values before the first key
// line are dropped.
std::vector<Section> ParseRegText(WStringView text) {
    std::vector<Section> sections;
    bool inSection = false;
    for (const auto& logical : LogicalLines(text)) {
        Line line = ReadLine(logical);
        // Any line that opens with a bracket ends the section before it.
        if (!logical.empty() && logical.front() == WIDE('[')) {
            // After a deleted or unreadable key line the values that follow are skipped, rather
            // than added to the key before it.
            inSection = line.kind == Line::Kind::Key;
            if (inSection) sections.push_back(Section{std::move(line.keyPath), {}});
            continue;
        }
        if (!inSection || line.kind != Line::Kind::Value) continue;
        auto& values = sections.back().values;
        bool replaced = false;
        // A later value replaces an earlier one of the same name in its place and brings its own
        // spelling: "Port"=dword:1 and then "PORT"=dword:2 leave one value, PORT, with 2.
        for (auto& existing : values)
            if (EqualsIgnoringAsciiCase(existing.name, line.value.name)) {
                existing = std::move(line.value);
                replaced = true;
                break;
            }
        if (!replaced) values.push_back(std::move(line.value));
    }
    return sections;
}

std::string EncodeUtf16LeWithBom(WStringView text) {
    std::string bytes = "\xFF\xFE";
    AppendUtf16Le(text, bytes);
    return bytes;
}

WString DecodeRegFile(std::string_view bytes) {
    // The mark is cut off in both encodings, or it would stick to the first line and keep the
    // header from matching.
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return FromUtf16Le(bytes.substr(2));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return FromUtf8(bytes);
}

}  // namespace kestrane::regedit
