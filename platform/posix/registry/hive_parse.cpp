#include <algorithm>
#include <memory>

#include "platform/posix/registry/hive_text.h"

namespace kestrane::posix_registry {
namespace {

bool IsRootPath(WStringView path, WStringView& below) {
    if (path.size() < kRootName.size() || !EqualsIgnoringAsciiCase(path.substr(0, kRootName.size()), kRootName))
        return false;
    below = path.substr(kRootName.size());
    return below.empty() || below.front() == WIDE('\\');
}

}  // namespace

ParseResult Reader::Read(std::string_view bytes) {
    size_t pos = 0;
    size_t byteOrderMark = 0;
    if (!onlyChanges_) {
        document_.encoding = Encoding::Utf8;
        if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
            document_.encoding = Encoding::Utf16;
            pos = 2;
            document_.strayByte = (bytes.size() - 2) % 2 != 0;
            if (document_.strayByte) bytes.remove_suffix(1);
        } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            pos = 3;
        }
        byteOrderMark = pos;
        document_.before.assign(bytes.substr(0, pos));
    }
    const Encoding encoding = document_.encoding;
    const size_t unit = encoding == Encoding::Utf16 ? 2 : 1;
    WString logical;
    size_t logicalStart = pos;
    bool continuing = false;
    while (pos < bytes.size()) {
        size_t end = pos;
        while (end < bytes.size() && !(bytes[end] == '\n' && (unit == 1 || bytes[end + 1] == '\0'))) end += unit;
        const size_t next = end < bytes.size() ? end + unit : end;
        WString physical = Decode(bytes.substr(pos, end - pos));
        if (!continuing) {
            logical.clear();
            logicalStart = pos;
        }
        continuing = regedit::JoinLine(logical, physical);
        pos = next;
        if (continuing && pos < bytes.size()) continue;
        document_.endsInWrap = continuing;
        if (ParseResult r = Take(logical, bytes.substr(logicalStart, pos - logicalStart)); r != ParseResult::Read)
            return r;
        continuing = false;
    }
    if (!onlyChanges_ && !sawHeader_) {
        // Blank lines alone: an empty registry, written anew at the first write.
        document_.hasHeader = false;
        document_.before.clear();
        document_.after.clear();
    }
    document_.endsWithLineBreak = bytes.size() <= byteOrderMark || EndsWithLineBreak(bytes, encoding);
    return ParseResult::Read;
}

WString Reader::Decode(std::string_view raw) const {
    if (document_.encoding == Encoding::Utf8) return FromUtf8(raw);
    WString text;
    text.reserve(raw.size() / 2);
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        text.push_back(static_cast<WChar>(static_cast<uint8_t>(raw[i]) | (static_cast<uint8_t>(raw[i + 1]) << 8)));
    return text;
}

// Whether the line's bytes decode to text that gives them back: a line
// that is not UTF-8 is kept as it is rather than read.
bool Reader::Faithful(std::string_view raw) const {
    return document_.encoding == Encoding::Utf16 || ToUtf8(FromUtf8(raw)) == raw;
}

void Reader::KeepForeign(std::string_view raw) { (seenOurs_ ? document_.after : document_.before).append(raw); }

ParseResult Reader::Take(const WString& text, std::string_view raw) {
    ++lineNumber_;
    regedit::Line line = regedit::ReadLine(text);
    if (!sawHeader_) {
        if (line.kind == regedit::Line::Kind::Blank) {
            document_.before.append(raw);
            return ParseResult::Read;
        }
        if (line.kind != regedit::Line::Kind::Header) return ParseResult::NotRegistryText;
        sawHeader_ = true;
        document_.hasHeader = true;
        document_.before.append(raw);
        return ParseResult::Read;
    }
    // A line that opens with a bracket but names no key ends the section
    // before it, as the registry editor reads it.
    if (!text.empty() && text.front() == WIDE('[') && line.kind != regedit::Line::Kind::Key &&
        line.kind != regedit::Line::Kind::DeletedKey) {
        if (onlyChanges_) return ParseResult::NotRegistryText;
        state_ = State::Foreign;
        KeepForeign(raw);
        return ParseResult::Read;
    }
    WStringView below;
    switch (line.kind) {
    case regedit::Line::Kind::Key:
        if (!IsRootPath(line.keyPath, below) || !PrintableName(below) || !Faithful(raw)) break;
        {
            auto pieces = SplitPath(below);
            deepest_ = std::max(deepest_, pieces.size());
            if (pieces.size() > kMaxKeyDepth) return ParseResult::TooDeep;
            current_ = &hive_;
            for (auto& piece : pieces) {
                auto found = current_->subkeys.find(piece);
                if (found == current_->subkeys.end())
                    found = current_->subkeys.emplace(std::move(piece), std::make_unique<Key>()).first;
                current_ = found->second.get();
            }
        }
        state_ = State::Ours;
        seenOurs_ = true;
        return ParseResult::Read;
    case regedit::Line::Kind::DeletedKey:
        if (!IsRootPath(line.keyPath, below) || !PrintableName(below) || !Faithful(raw)) break;
        Delete(SplitPath(below));
        state_ = State::Deleted;
        seenOurs_ = true;
        return ParseResult::Read;
    default:
        if (state_ == State::Foreign) break;
        if (state_ == State::Deleted) return ParseResult::Read;  // goes with the key
        if (line.kind == regedit::Line::Kind::Blank) return ParseResult::Read;
        // A name with a NUL in it is one no Win32 call can ask for.
        if ((line.kind == regedit::Line::Kind::Value || line.kind == regedit::Line::Kind::DeletedValue) &&
            Faithful(raw) && line.value.name.find(WChar(0)) == WString::npos) {
            Apply(line);
            return ParseResult::Read;
        }
        if (onlyChanges_) return ParseResult::NotRegistryText;
        current_->fileLines.append(raw);
        EnsureLineBreak(current_->fileLines, document_.encoding);
        return ParseResult::Read;
    }
    // A line the registry does not own: another root's section and what
    // follows it, or a line before the first section.
    if (onlyChanges_) return ParseResult::NotRegistryText;
    if (line.kind == regedit::Line::Kind::Key || line.kind == regedit::Line::Kind::DeletedKey) state_ = State::Foreign;
    KeepForeign(raw);
    return ParseResult::Read;
}

// Each value line looks its name up in the key's values: through an
// index of the key being read, so that a key of many values loads in
// n log n rather than n squared.
void Reader::Apply(regedit::Line& line) {
    auto& values = current_->values;
    if (indexed_ != current_) {
        positions_.clear();
        for (size_t i = 0; i < values.size(); ++i) positions_.emplace(values[i].name, i);
        indexed_ = current_;
    }
    const auto found = positions_.find(line.value.name);
    if (line.kind == regedit::Line::Kind::DeletedValue) {
        if (found == positions_.end()) return;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(found->second));
        indexed_ = nullptr;  // the positions after it moved
        return;
    }
    if (found != positions_.end()) {
        values[found->second].type = line.value.type;
        values[found->second].bytes = std::move(line.value.bytes);
    } else {
        positions_.emplace(line.value.name, values.size());
        values.push_back(Value{std::move(line.value.name), line.value.type, std::move(line.value.bytes)});
    }
}

void Reader::Delete(const std::vector<WString>& pieces) {
    indexed_ = nullptr;  // the key it indexes may go with them
    if (pieces.empty()) {
        hive_ = Key{};
        return;
    }
    Key* parent = &hive_;
    for (size_t i = 0; i + 1 < pieces.size() && parent != nullptr; ++i) {
        auto found = parent->subkeys.find(pieces[i]);
        parent = found == parent->subkeys.end() ? nullptr : found->second.get();
    }
    if (parent != nullptr) parent->subkeys.erase(pieces.back());
}

}  // namespace kestrane::posix_registry
