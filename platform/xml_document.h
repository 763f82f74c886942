#pragma once
// An XML text read by the system's own parser: MSXML 6 through COM on
// Windows, libxml2 on Linux. What the tool needs of it and no more: the
// elements in document order with their attributes, or where the text stops
// being well-formed and why.

#include <string>
#include <vector>

#include "platform/text.h"

namespace kestrane {

struct XmlAttribute {
    WString name;  // the local name, without a prefix
    WString value;
};

struct XmlElement {
    WString name;  // the local name, without a prefix
    std::vector<XmlAttribute> attributes;
};

struct XmlParseError {
    long line = 0;    // 1-based; 0 when the parser gave none
    long column = 0;  // 1-based; 0 when the parser gave none
    std::string reason;
};

struct XmlDocument {
    bool parsed = false;
    std::vector<XmlElement> elements;  // when parsed: every element, in document order
    XmlParseError error;               // when not
};

// Never loads anything from outside the text: no external DTD or entity, no
// network. An element nested deeper than the parser allows is an error, not
// a crash.
XmlDocument ParseXml(WStringView text);

}  // namespace kestrane
