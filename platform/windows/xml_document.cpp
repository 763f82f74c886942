#include "platform/xml_document.h"

#include "platform/win32.h"
// After windows.h, which it needs.
#include <msxml2.h>

#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "platform/unique_bstr.h"

namespace kestrane {
namespace {

// MSXML 6's document class and the interface that sets its properties; the
// mingw-w64 headers declare the interfaces but define neither of these.
constexpr CLSID kClsidDomDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID kIidXmlDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

WString Text(const UniqueBstr& text) { return text ? WString(text.get(), SysStringLen(text.get())) : WString(); }

WString BaseName(IXMLDOMNode* node) {
    UniqueBstr name;
    return SUCCEEDED(node->get_baseName(name.put())) ? Text(name) : WString();
}

XmlElement ElementOf(IXMLDOMNode* node) {
    XmlElement element{BaseName(node), {}};
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (FAILED(node->get_attributes(attributes.put())) || !attributes || FAILED(attributes->get_length(&count)))
        return element;
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> attribute;
        if (FAILED(attributes->get_item(i, attribute.put())) || !attribute) continue;
        UniqueBstr value;
        attribute->get_text(value.put());
        element.attributes.push_back({BaseName(attribute.get()), Text(value)});
    }
    return element;
}

// Walked by the tree's own links, not by recursion, so depth costs no stack.
// MSXML may hand out a new wrapper for a node each time it is reached, so the
// walk ends where the links do (the document has no sibling and no parent),
// not by comparing pointers; nothing but the root element there is an element.
std::vector<XmlElement> ElementsOf(IXMLDOMDocument2* document) {
    std::vector<XmlElement> elements;
    ComPtr<IXMLDOMElement> root;
    ComPtr<IXMLDOMNode> node;
    if (FAILED(document->get_documentElement(root.put())) || !root ||
        FAILED(root->QueryInterface(IID_IXMLDOMNode, node.put_void())))
        return elements;
    while (node) {
        DOMNodeType type = NODE_INVALID;
        ComPtr<IXMLDOMNode> next;
        if (SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT) {
            elements.push_back(ElementOf(node.get()));
            if (node->get_firstChild(next.put()) == S_OK && next) {
                node = std::move(next);
                continue;
            }
        }
        while (node->get_nextSibling(next.put()) != S_OK || !next) {
            if (node->get_parentNode(next.put()) != S_OK || !next) return elements;
            node = std::move(next);
        }
        node = std::move(next);
    }
    return elements;
}

XmlParseError ErrorOf(IXMLDOMDocument2* document) {
    XmlParseError error;
    ComPtr<IXMLDOMParseError> parseError;
    if (FAILED(document->get_parseError(parseError.put())) || !parseError) {
        error.reason = "not well-formed";
        return error;
    }
    parseError->get_line(&error.line);
    parseError->get_linepos(&error.column);
    UniqueBstr reason;
    parseError->get_reason(reason.put());
    error.reason = ToUtf8(Text(reason), LoneSurrogate::Replace);
    while (!error.reason.empty() &&
           (error.reason.back() == '\n' || error.reason.back() == '\r' || error.reason.back() == ' '))
        error.reason.pop_back();
    if (error.reason.empty()) error.reason = "not well-formed";
    return error;
}

}  // namespace

XmlDocument ParseXml(WStringView text) {
    XmlDocument result;
    ComApartment apartment;  // for a caller without one; joins the caller's otherwise
    ComPtr<IXMLDOMDocument2> document;
    const HRESULT created =
        CoCreateInstance(kClsidDomDocument60, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2, document.put_void());
    if (FAILED(created) || !document) {
        char reason[96] = {};
        FormatAscii(reason, sizeof reason, "MSXML 6 is not available (CoCreateInstance: 0x%08lX)",
                    static_cast<unsigned long>(created));
        result.error.reason = reason;
        return result;
    }
    // Synchronous, and nothing from outside the text: no DTD, no external
    // entity or schema, which MSXML 6 refuses by default and is told again.
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    VARIANT prohibit{};
    prohibit.vt = VT_BOOL;
    prohibit.boolVal = VARIANT_TRUE;
    UniqueBstr prohibitDtd(SysAllocString(L"ProhibitDTD"));
    if (prohibitDtd) document->setProperty(prohibitDtd.get(), prohibit);

    UniqueBstr source(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!source && !text.empty()) {
        result.error.reason = "no memory for the XML text";
        return result;
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->loadXML(source.get(), &loaded) != S_OK || loaded != VARIANT_TRUE) {
        result.error = ErrorOf(document.get());
        return result;
    }
    result.parsed = true;
    result.elements = ElementsOf(document.get());
    return result;
}

}  // namespace kestrane
