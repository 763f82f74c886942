/*
 * Turns JSON text into a tree of JsonNode by recursive descent, and separately checks bytes for
 * valid UTF-8. ParseJson runs one Reader over the text: Document reads a single value and refuses
 * anything after it, while Value picks the reading method by the first character and is called
 * again by Array and Object for what they contain. The methods share one position, which each
 * leaves just past what it read, and a failure passes up as false with its message kept in the
 * Reader. Looking up something absent in the finished tree yields a shared null node, so lookups
 * can be chained without checks.
 */
#include "tests/tools/json_check.h"

#include <cstdlib>

namespace kestrane {

namespace {

// One static node for every failed lookup, so the returned reference stays valid and a chain such
// as node["a"][0]["b"] ends in a null node when any step is absent.
const JsonNode& Missing() {
    static const JsonNode none;
    return none;
}

// Good for one text: neither the position nor the error is ever reset. It holds the text by
// reference, so the text must outlive it.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    // Space around the value is allowed, a second value is not: "1 2" fails at offset 2.
    bool Document(JsonNode& node) {
        if (!Value(node)) return false;
        SkipSpace();
        return pos_ == text_.size() || Fail("text after the value");
    }
    std::string error;

private:
    // Keeps the first message and returns false so that callers can return it directly. The offset
    // is the current position, which may already be past the offending character, as in Text,
    // which steps over a character before judging it.
    bool Fail(const char* what) {
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(pos_);
        return false;
    }
    void SkipSpace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
            ++pos_;
    }
    // A text that ends inside the word fails the comparison too. What follows the word is left to
    // the caller: "nullx" passes here and is refused by Document as text after the value.
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (text_.compare(pos_, n, word) != 0) return Fail("bad literal");
        pos_ += n;
        return true;
    }
    // Expects a fresh node. That is why null needs only its word checked: the node's kind is
    // already Null.
    bool Value(JsonNode& node) {
        SkipSpace();
        if (pos_ >= text_.size()) return Fail("end of text");
        char c = text_[pos_];
        if (c == '{') return Object(node);
        if (c == '[') return Array(node);
        if (c == '"') {
            node.kind = JsonNode::Kind::Text;
            return Text(node.text);
        }
        if (c == 't' || c == 'f') {
            node.kind = JsonNode::Kind::Bool;
            node.flag = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Literal("null");
        // Any other first character ends up here, so a stray letter or a missing value is reported
        // as "bad number".
        return Number(node);
    }
    bool Digits() {
        size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    // A leading zero must stand alone: for "01" this reads 0 and stops, and the caller then
    // refuses the 1. A lone minus fails for want of digits.
    bool Number(JsonNode& node) {
        size_t start = pos_;
        if (text_[pos_] == '-') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '0') ++pos_;
        else if (!Digits()) return Fail("bad number");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!Digits()) return Fail("bad fraction");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!Digits()) return Fail("bad exponent");
        }
        node.kind = JsonNode::Kind::Number;
        // The slice has been checked first because strtod by itself also accepts forms JSON
        // forbids, such as hexadecimal and "inf".
        node.number = std::strtod(text_.substr(start, pos_ - start).c_str(), nullptr);
        return true;
    }
    // Starts on the opening quote and ends past the closing one. It appends to `out`, so callers
    // pass an empty string.
    bool Text(std::string& out) {
        ++pos_;
        while (pos_ < text_.size()) {
            // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would be negative
            // and be refused below as a control character.
            unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return Fail("control character in a string");
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (pos_ >= text_.size()) return Fail("escape at the end");
            char e = text_[pos_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                if (pos_ + 4 > text_.size()) return Fail("short \\u escape");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = text_[pos_++];
                    int d = (h >= '0' && h <= '9')   ? h - '0'
                            : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                            : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                     : -1;
                    if (d < 0) return Fail("bad \\u escape");
                    code = code * 16 + static_cast<unsigned>(d);
                }
                if (code >= 0x80) return Fail("\\u escape beyond ASCII (not used by the tool)");
                out.push_back(static_cast<char>(code));
                break;
            }
            default: return Fail("unknown escape");
            }
        }
        return Fail("unterminated string");
    }
    // The empty array is handled before the loop, which demands a value each time round. So "[1,]"
    // fails: after the comma, the bracket is read as a bad number.
    bool Array(JsonNode& node) {
        node.kind = JsonNode::Kind::Array;
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // The item is added first and filled in place. Reading it changes only its own
            // children, so the reference to it stays valid.
            node.items.emplace_back();
            if (!Value(node.items.back())) return false;
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("expected , or ]");
        }
    }
    bool Object(JsonNode& node) {
        node.kind = JsonNode::Kind::Object;
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a key");
            std::string key;
            if (!Text(key)) return false;
            // A repeated key is refused because operator[] returns the first match and would hide
            // the second value from a test.
            for (const auto& member : node.members)
                if (member.first == key) return Fail("repeated key");
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("expected :");
            ++pos_;
            node.members.emplace_back(key, JsonNode{});
            if (!Value(node.members.back().second)) return false;
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("expected , or }");
        }
    }

    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

const JsonNode& JsonNode::operator[](const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return member.second;
    return Missing();
}

const JsonNode& JsonNode::operator[](size_t index) const { return index < items.size() ? items[index] : Missing(); }

// Tells a member whose value is null from one that is absent; operator[] gives a null node for
// both.
bool JsonNode::Has(const std::string& key) const {
    for (const auto& member : members)
        if (member.first == key) return true;
    return false;
}

bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
        const unsigned lead = b(i);
        // Zero marks a byte that cannot begin a character: continuation bytes 0x80 to 0xBF, 0xC0
        // and 0xC1, which could only start overlong forms, and everything above 0xF4.
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((b(i + k) & 0xC0) != 0x80) return false;
        if (length == 3) {
            const unsigned second = b(i + 1);
            // The second byte decides: E0 9F BF would spell U+07FF, which fits in two bytes, and
            // ED A0 80 would spell the surrogate U+D800.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F))
                return false;  // overlong, surrogate
        }
        if (length == 4) {
            const unsigned second = b(i + 1);
            // F0 8F BF BF would spell U+FFFF, which fits in three bytes, and F4 90 80 80 would
            // spell U+110000, one past the last code point.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return false;  // overlong, too high
        }
        i += length;
    }
    return true;
}

// `error` is written only on failure; after a success it keeps whatever the caller had in it.
std::optional<JsonNode> ParseJson(const std::string& text, std::string& error) {
    Reader reader(text);
    JsonNode node;
    if (!reader.Document(node)) {
        error = reader.error;
        return std::nullopt;
    }
    return node;
}

}  // namespace kestrane
