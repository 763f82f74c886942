#include "platform/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>

namespace kestrane {
namespace {

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
struct TextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

WString Text(const xmlChar* text) {
    return text == nullptr ? WString() : FromUtf8(reinterpret_cast<const char*>(text));
}

// libxml2 reports every error it meets; the first is where the text broke.
// Warnings are no break. Its messages end with a line break.
void KeepFirstError(void* first, xmlError* error) {
    auto* kept = static_cast<XmlParseError*>(first);
    if (error == nullptr || error->level < XML_ERR_ERROR || !kept->reason.empty()) return;
    kept->line = error->line;
    kept->column = error->int2;
    kept->reason = error->message == nullptr ? "not well-formed" : error->message;
    while (!kept->reason.empty() && (kept->reason.back() == '\n' || kept->reason.back() == ' '))
        kept->reason.pop_back();
}

std::vector<XmlElement> ElementsOf(const xmlDoc* document) {
    std::vector<XmlElement> elements;
    // Walked by the tree's own links, not by recursion, so depth costs no stack.
    const xmlNode* node = xmlDocGetRootElement(document);
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            XmlElement element{Text(node->name), {}};
            for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                std::unique_ptr<xmlChar, TextFree> value(xmlNodeListGetString(node->doc, attribute->children, 1));
                element.attributes.push_back({Text(attribute->name), Text(value.get())});
            }
            elements.push_back(std::move(element));
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node != nullptr && node->type == XML_DOCUMENT_NODE) node = nullptr;
        }
        if (node != nullptr) node = node->next;
    }
    return elements;
}

}  // namespace

XmlDocument ParseXml(WStringView text) {
    XmlDocument result;
    const std::string utf8 = ToUtf8(text, LoneSurrogate::Replace);
    if (utf8.size() > static_cast<size_t>(INT_MAX)) {
        result.error.reason = "the text is too long to parse";
        return result;
    }
    std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) {
        result.error.reason = "no memory for the XML parser";
        return result;
    }
    xmlSetStructuredErrorFunc(&result.error, &KeepFirstError);
    // The text is UTF-8 here whatever its declaration says; nothing is
    // fetched, and errors come to KeepFirstError rather than to stderr.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    // A prefix without its namespace is well-formed to libxml2 alone; MSXML
    // and Office refuse it, and so does this.
    if (!document || !context->wellFormed || !context->nsWellFormed) {
        if (result.error.reason.empty()) result.error.reason = "not well-formed";
        return result;
    }
    result.parsed = true;
    result.error = XmlParseError{};
    result.elements = ElementsOf(document.get());
    return result;
}

}  // namespace kestrane
