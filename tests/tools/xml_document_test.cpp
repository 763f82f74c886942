// The XML seam: MSXML 6 under Wine, libxml2 on Linux, read the same way.

#include <gtest/gtest.h>

#include "platform/xml_document.h"
#include "tools/kestrane-diag/smoke/ribbon_callbacks.h"

namespace kestrane {

namespace {

// Joins the attributes as name=value with a blank between them, in the order the reader gave them,
// so that order becomes part of the expected strings. An element without attributes gives an empty
// text.
std::string Attributes(const XmlElement& element) {
    std::string text;
    for (const auto& attribute : element.attributes)
        text += (text.empty() ? "" : " ") + ToUtf8(attribute.name) + "=" + ToUtf8(attribute.value);
    return text;
}

TEST(XmlDocumentTest, ElementsComeInDocumentOrderWithTheirAttributes) {
    // Comments stand before, inside and after the root, and none of them may show up as an
    // element. The declaration names UTF-8 although the text is handed over in wide characters, so
    // it must not make the parser decode the text wrongly.
    const XmlDocument document = ParseXml(
        WIDE("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!-- before -->\n"
             "<mso:customUI xmlns:mso=\"http://schemas.microsoft.com/office/2009/07/customui\" onLoad=\"Loaded\">\n"
             "  <mso:ribbon><mso:tabs><mso:tab id=\"T\" label=\"A &amp; B &#x263A;\">\n"
             "    <mso:group id=\"G\"><mso:button id=\"B1\" onAction=\"Go\"/><!-- note --><mso:button id=\"B2\"/>\n"
             "    </mso:group></mso:tab></mso:tabs></mso:ribbon>\n"
             "  <mso:backstage onShow=\"Shown\"/>\n"
             "</mso:customUI>\n"
             "<!-- after -->"));
    ASSERT_TRUE(document.parsed) << document.error.reason;
    std::vector<std::string> seen;
    for (const auto& element : document.elements)
        seen.push_back(ToUtf8(element.name) + "(" + Attributes(element) + ")");
    // Prefixes go; namespace declarations are attributes of their own and name no callback.
    ASSERT_EQ(8u, seen.size());
    // Index 0, the root, is left out of these strings: its attributes include the namespace
    // declaration, so its name and its onLoad are checked one by one below.
    EXPECT_EQ("ribbon()", seen[1]);
    EXPECT_EQ("tabs()", seen[2]);
    // Entities arrive resolved: &amp; as a plain ampersand and &#x263A; as that character, bytes
    // E2 98 BA in UTF-8.
    EXPECT_EQ("tab(id=T label=A & B \xE2\x98\xBA)", seen[3]);
    EXPECT_EQ("group(id=G)", seen[4]);
    EXPECT_EQ("button(id=B1 onAction=Go)", seen[5]);
    EXPECT_EQ("button(id=B2)", seen[6]);
    EXPECT_EQ("backstage(onShow=Shown)", seen[7]);
    EXPECT_EQ(WString(WIDE("customUI")), document.elements[0].name);
    bool loads = false;
    for (const auto& attribute : document.elements[0].attributes)
        loads |= attribute.name == WIDE("onLoad") && attribute.value == WIDE("Loaded");
    EXPECT_TRUE(loads);
}

TEST(XmlDocumentTest, TextThatIsNotWellFormedSaysWhere) {
    struct Case {
        const char* label;
        const WChar* text;
        // Counted from 1. A 0 means that the case has no position to check, as with the empty
        // text.
        long line;
    };
    const Case cases[] = {
        {"a closing tag that does not match", WIDE("<customUI>\n  <ribbon>\n  </tabs>\n</customUI>"), 3},
        {"an unclosed root", WIDE("<customUI>\n<ribbon/>\n"), 3},
        {"an attribute without quotes", WIDE("<customUI>\n\n<button id=B/></customUI>"), 3},
        // On one line: Wine's reader says where the first root ended.
        {"a second root", WIDE("<customUI/><customUI/>"), 1},
        {"an undeclared prefix", WIDE("<customUI>\n<x:ribbon/></customUI>"), 2},
        {"no element at all", WIDE(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const XmlDocument document = ParseXml(c.text);
        EXPECT_FALSE(document.parsed);
        // Elements read before the error must not be handed out, or a caller could take half a
        // document for a whole one.
        EXPECT_TRUE(document.elements.empty());
        EXPECT_FALSE(document.error.reason.empty());
        if (c.line == 0) continue;
        EXPECT_EQ(c.line, document.error.line) << document.error.reason;
        // The line is compared exactly, the column only has to be set, which leaves the two
        // parsers room to point at different characters.
        EXPECT_GT(document.error.column, 0) << document.error.reason;
    }
}

TEST(XmlDocumentTest, HostileTextIsRefusedOrReadWithoutHarm) {
    // Nested past any parser's limit: an error, never a crash of the stack.
    WString deep;
    // None of the 100000 elements is closed, so the text is also not well formed, and refusing it
    // is right whatever depth a parser allows.
    for (int i = 0; i < 100000; ++i) deep += WIDE("<a>");
    EXPECT_FALSE(ParseXml(deep).parsed);
    // A lone surrogate where text belongs is no crash either way.
    const WChar lone[] = {'<', 'a', ' ', 'b', '=', '"', static_cast<WChar>(0xD800), '"', '/', '>', 0};
    // The result is left unchecked because both refusing and reading are allowed; the call only
    // has to return.
    ParseXml(lone);
    // An external entity is never read into the document.
    const XmlDocument external =
        ParseXml(WIDE("<!DOCTYPE customUI [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
                      "<customUI onLoad=\"&secret;\"/>"));
    // Holds for either outcome: a refused document has no elements to loop over, and one that was
    // read must not carry the file's text. A usual /etc/passwd has a line that begins with
    // `root:`.
    for (const auto& element : external.elements)
        for (const auto& attribute : element.attributes)
            EXPECT_EQ(std::string::npos, ToUtf8(attribute.value).find("root:"));
}

// CallbacksOf gives one entry for each distinct name, placed where the name first occurs, and
// later uses are added to its `namedBy`. OnClick is named by the button and then by the dropDown,
// so it comes before GetLabel and Count and lists two uses.
TEST(RibbonCallbacksTest, EveryCallbackAttributeOnceByNameWithWhereItIsNamed) {
    const XmlDocument document = ParseXml(
        WIDE("<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\" onLoad=\"OnRibbonLoad\" "
             "loadImage=\"LoadImage\"><commands><command idMso=\"FileSave\" onAction=\"OnSave\"/></commands>"
             "<ribbon><tabs><tab id=\"T\" getVisible=\"IsVisible\"><group id=\"G\">"
             "<button id=\"B\" onAction=\"OnClick\" getLabel=\"GetLabel\" label=\"onAction\" tag=\"OnClick\"/>"
             "<dropDown id=\"D\" getItemCount=\"Count\" getItemLabel=\"GetLabel\" onAction=\"OnClick\"/>"
             "</group></tab></tabs></ribbon>"
             "<backstage onShow=\"OnShow\"><tab id=\"BT\" getTitle=\"GetTitle\"/></backstage></customUI>"));
    ASSERT_TRUE(document.parsed) << document.error.reason;
    std::vector<std::string> seen;
    for (const auto& callback : diag::CallbacksOf(document)) {
        std::string uses;
        for (const auto& use : callback.namedBy) uses += (uses.empty() ? "" : "; ") + use;
        seen.push_back(callback.name + ": " + uses);
        EXPECT_TRUE(callback.fromXml);
        // The XML only tells which names are used, so `lookup` has to be still empty at this
        // point.
        EXPECT_FALSE(callback.lookup);
    }
    // A use reads as attribute, element and then its id; a built-in command is named by its idMso,
    // and an element with neither has just its name. The button's label="onAction" and
    // tag="OnClick" add nothing, since the attribute's name decides and not its value.
    const std::vector<std::string> expected = {
        "OnRibbonLoad: onLoad of customUI",
        "LoadImage: loadImage of customUI",
        "OnSave: onAction of command FileSave",
        "IsVisible: getVisible of tab T",
        "OnClick: onAction of button B; onAction of dropDown D",
        "GetLabel: getLabel of button B; getItemLabel of dropDown D",
        "Count: getItemCount of dropDown D",
        "OnShow: onShow of backstage",
        "GetTitle: getTitle of tab BT",
    };
    EXPECT_EQ(expected, seen);
    // This name does not occur in the document above: the check goes by the attribute name alone
    // and needs no parsed text.
    EXPECT_TRUE(diag::IsCallbackAttribute(WIDE("getSelectedItemIndex")));
    EXPECT_FALSE(diag::IsCallbackAttribute(WIDE("onaction"))) << "Office matches the schema's names exactly";
    EXPECT_FALSE(diag::IsCallbackAttribute(WIDE("label")));
}

}  // namespace

}  // namespace kestrane
