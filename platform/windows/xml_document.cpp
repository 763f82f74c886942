/*
 * Turns an XML text in memory into a flat list of elements, or into an error with its place and
 * reason. ParseXml creates the SAX reader, gives it one ElementCollector as both content and error
 * handler, and runs the parse, during which the reader calls back into the collector. startElement
 * appends to the collector's result; the error callbacks record the first failure there and stop
 * the reader with a failing code. After the parse, ParseXml takes that result over and drops the
 * elements if either side reported a failure.
 */
#include "platform/xml_document.h"

#include "platform/win32.h"
// After windows.h, which it needs.
#include <msxml2.h>

#include <new>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/module_loader.h"
#include "platform/unique_bstr.h"

namespace kestrane {
namespace {

// MSXML 6's SAX reader and the interfaces it is driven through; the mingw-w64
// headers declare the interfaces but define none of these. SAX rather than
// the DOM: Wine's DOM document reports a failed load without its line and
// column, its SAX reader through the locator as MSXML does.
constexpr CLSID kClsidSaxXmlReader60 = {0x88d96a0c, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
constexpr IID kIidSaxXmlReader = {0xa4f96ed0, 0xf829, 0x476e, {0x81, 0xc0, 0xcd, 0xc7, 0xbd, 0x2a, 0x08, 0x02}};

}  // namespace

// A specialisation has to be declared before the first use that would instantiate the template, so
// this one and the next stand ahead of ElementCollector.
template <>
struct ComInterface<ISAXContentHandler> {
    static const IID& Id() noexcept {
        static constexpr IID id = {0x1545cdfa, 0x9e4e, 0x4497, {0xa8, 0xa4, 0x2b, 0xf7, 0xd0, 0x11, 0x2c, 0x44}};
        return id;
    }
    using Extends = IUnknown;
};
template <>
struct ComInterface<ISAXErrorHandler> {
    static const IID& Id() noexcept {
        static constexpr IID id = {0xa60511c4, 0xccf5, 0x479e, {0x98, 0xa3, 0xdc, 0x8d, 0xc5, 0x45, 0xb7, 0xd0}};
        return id;
    }
    using Extends = IUnknown;
};

namespace {

// SAX strings come with a length and need not end in a null, so the length decides; a null pointer
// or a length of zero or less gives an empty string.
WString Text(const wchar_t* text, int length) {
    return text != nullptr && length > 0 ? WString(text, static_cast<size_t>(length)) : WString();
}

// Takes each element as the reader meets it, and the first error with where
// the reader stood. No exception leaves a method: the reader is told to stop.
class ElementCollector final : public ComObject<ISAXContentHandler, ISAXErrorHandler> {
public:
    // Grows during the parse, so after an error it can still hold the elements met before it;
    // ParseXml clears those.
    XmlDocument result;
    bool failed = false;

    HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t* localName, int localLength,
                                           const wchar_t*, int, ISAXAttributes* attributes) noexcept override {
        try {
            XmlElement element{Text(localName, localLength), {}};
            int count = 0;
            // If the count cannot be read, the element is kept without attributes.
            if (attributes != nullptr && SUCCEEDED(attributes->getLength(&count))) {
                for (int i = 0; i < count; ++i) {
                    const wchar_t* name = nullptr;
                    const wchar_t* value = nullptr;
                    int nameLength = 0, valueLength = 0;
                    // An attribute whose name or value cannot be read is left out; the element
                    // keeps the others.
                    if (FAILED(attributes->getLocalName(i, &name, &nameLength)) ||
                        FAILED(attributes->getValue(i, &value, &valueLength)))
                        continue;
                    element.attributes.push_back({Text(name, nameLength), Text(value, valueLength)});
                }
            }
            result.elements.push_back(std::move(element));
            return S_OK;
        } catch (...) {
            // Without a locator the line and column stay 0, meaning none given.
            Fail(nullptr, L"no memory for the elements");
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE error(ISAXLocator* locator, const wchar_t* message, HRESULT) noexcept override {
        Fail(locator, message);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE fatalError(ISAXLocator* locator, const wchar_t* message, HRESULT) noexcept override {
        Fail(locator, message);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ignorableWarning(ISAXLocator*, const wchar_t*, HRESULT) noexcept override { return S_OK; }

    // The locator need not be kept: the error callbacks receive it as an argument.
    HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startDocument() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE endDocument() noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) noexcept override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) noexcept override { return S_OK; }
    // Nesting is not recorded. <a><b/></a> gives a, then b, in the order of their start tags.
    HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*,
                                         int) noexcept override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) noexcept override { return S_OK; }
    HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) noexcept override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) noexcept override { return S_OK; }

private:
    ~ElementCollector() override = default;

    // Keeps the first error; later calls change nothing. Line and column are asked for separately,
    // so one that fails stays 0 without losing the other. If converting the message throws, the
    // reason stays empty and ParseXml supplies one from the parse's HRESULT.
    void Fail(ISAXLocator* locator, const wchar_t* message) noexcept {
        if (failed) return;
        failed = true;
        int line = 0, column = 0;
        if (locator != nullptr && SUCCEEDED(locator->getLineNumber(&line))) result.error.line = line;
        if (locator != nullptr && SUCCEEDED(locator->getColumnNumber(&column))) result.error.column = column;
        try {
            std::string reason = message == nullptr ? "" : ToUtf8(message, LoneSurrogate::Replace);
            // Cuts the line end off a message, so "Bad tag. \r\n" becomes "Bad tag."; one made up
            // of nothing else falls back to the fixed text below.
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
                reason.pop_back();
            result.error.reason = reason.empty() ? "not well-formed" : reason;
        } catch (...) {}
    }
};

}  // namespace

XmlDocument ParseXml(WStringView text) {
    // Declared first so that it is destroyed last, after the pointers below have released their
    // COM objects.
    ComApartment apartment;  // for a caller without one; joins the caller's otherwise
    ComPtr<ISAXXMLReader> reader;
    const HRESULT created =
        CoCreateInstance(kClsidSaxXmlReader60, nullptr, CLSCTX_INPROC_SERVER, kIidSaxXmlReader, reader.put_void());
    XmlDocument refused;
    if (FAILED(created) || !reader) {
        char reason[96] = {};
        // An unregistered class, for example, reads "MSXML 6 is not available (CoCreateInstance:
        // 0x80040154)".
        FormatAscii(reason, sizeof reason, "MSXML 6 is not available (CoCreateInstance: 0x%08lX)",
                    static_cast<unsigned long>(created));
        refused.error.reason = reason;
        return refused;
    }
    ComPtr<ElementCollector> collector;
    collector.attach(new (std::nothrow) ElementCollector);
    UniqueBstr source(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    // Both allocations report failure as null rather than by throwing, so one test covers them.
    if (!collector || !source) {
        refused.error.reason = "no memory to parse the XML";
        return refused;
    }
    // Nothing from outside the text: no DTD, no external entity, which
    // MSXML 6 refuses by default and is told again.
    reader->putFeature(L"prohibit-dtd", VARIANT_TRUE);
    reader->putFeature(L"external-general-entities", VARIANT_FALSE);
    reader->putFeature(L"external-parameter-entities", VARIANT_FALSE);
    reader->putContentHandler(collector.get());
    reader->putErrorHandler(collector.get());
    VARIANT input{};
    input.vt = VT_BSTR;
    // Borrowed: source still owns the string and frees it, so input must not be cleared with
    // VariantClear.
    input.bstrVal = source.get();
    // The callbacks run inside this call, so the collector's result is complete when it returns.
    const HRESULT parsed = reader->parse(input);
    // The reader holds the collector until it lets go of its handlers.
    reader->putContentHandler(nullptr);
    reader->putErrorHandler(nullptr);
    XmlDocument result = std::move(collector->result);
    // Either sign is enough to refuse the text. One that breaks after two good elements returns
    // none of them, just the error.
    if (FAILED(parsed) || collector->failed) {
        result.elements.clear();
        // Empty when the parse failed without reaching an error callback, or when Fail could not
        // store its message.
        if (result.error.reason.empty()) {
            char reason[64] = {};
            FormatAscii(reason, sizeof reason, "not well-formed (0x%08lX)", static_cast<unsigned long>(parsed));
            result.error.reason = reason;
        }
        return result;
    }
    // The one place that sets this; the earlier returns leave it false.
    result.parsed = true;
    return result;
}

}  // namespace kestrane
