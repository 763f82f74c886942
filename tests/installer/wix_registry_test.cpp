// What the installer's registry table generator escapes: the module path
// stays a WiX property reference, every other text is taken literally by
// Windows Installer, whose Registry columns are formatted text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/wix_registry.h"

namespace kestrane {

namespace {

// Checks the generator at two levels: the escaping of a single attribute text, then the components
// built for each install scope. Escaping has to serve two readers, XML and Windows Installer's
// formatted text, where a bracketed name is replaced by a property's value. The component test
// searches the generated XML as plain text, so it also depends on attribute order and line breaks.
TEST(WixRegistryTest, FormattedTextIsTakenLiterally) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Each bracket becomes a four-character escape, so the five characters of a[b]c grow to
    // eleven. Braces pass through, which keeps class ids readable as they are.
    const std::vector<Case> cases = {
        {"plain", "Software\\Classes\\Kestrane.DOCXCOM.Addin", "Software\\Classes\\Kestrane.DOCXCOM.Addin"},
        {"braces_stay", "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}", "{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}"},
        {"brackets", "a[b]c", "a[\\[]b[\\]]c"},
        {"property_lookalike", "[INSTALLFOLDER]", "[\\[]INSTALLFOLDER[\\]]"},
        {"xml_characters", "<a & \"b\" 'c'>", "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, installer::FormattedAttribute(c.text)) << c.name;
}

// Both scopes write the same components, each below its own root only.
TEST(WixRegistryTest, TheModulePathIsEachComponentsKeyPathAndStaysAReference) {
    struct Scope {
        installer::InstallScope scope;
        std::string root;
        std::string otherRoot;
    };
    for (const Scope& s : {Scope{installer::InstallScope::PerUser, "HKCU", "HKLM"},
                           Scope{installer::InstallScope::PerMachine, "HKLM", "HKCU"}}) {
        std::string error;
        // The brackets in this path must come out unescaped, or the installer would write the
        // literal word instead of the install folder.
        auto components = installer::RegistryComponents(s.scope, WIDE("[INSTALLFOLDER]Kestrane.dll"), error);
        ASSERT_TRUE(components.has_value()) << s.root << ": " << error;
        EXPECT_EQ(std::string::npos, components->find("Root=\"" + s.otherRoot + "\"")) << s.root;
        for (const char* tag : {"DOCX", "XLSX", "PPTX"}) {
            // The closing quote keeps a longer id that starts the same from matching.
            const std::string open = std::string("<Component Id=\"Registration_") + tag + "\"";
            const size_t start = components->find(open);
            ASSERT_NE(std::string::npos, start) << s.root << " " << tag;
            const size_t end = components->find("</Component>", start);
            ASSERT_NE(std::string::npos, end) << s.root << " " << tag;
            // Cutting the text at the closing tag keeps a match in a neighbouring component from
            // satisfying the checks below.
            const std::string body = components->substr(start, end - start);
            size_t keyPaths = 0;
            for (size_t at = body.find("KeyPath=\"yes\""); at != std::string::npos;
                 at = body.find("KeyPath=\"yes\"", at + 1)) {
                ++keyPaths;
                // The value stands before or after KeyPath on its line, so the search starts at
                // the line's beginning. Without a line break before it, rfind gives npos and the
                // expectation fails.
                const size_t lineStart = body.rfind('\n', at);
                EXPECT_NE(std::string::npos, body.find("Value=\"[INSTALLFOLDER]Kestrane.dll\"", lineStart))
                    << s.root << " " << tag;
            }
            // Windows Installer judges whether a component is present by its key path, and a
            // component can have just one.
            EXPECT_EQ(1u, keyPaths) << s.root << " " << tag;
            EXPECT_NE(std::string::npos,
                      body.find("<RegistryValue Root=\"" + s.root + "\" Key=\"Software\\Classes\\CLSID\\"))
                << s.root << " " << tag;
            EXPECT_NE(std::string::npos,
                      body.find("\\InprocServer32\" Type=\"string\" Value=\"[INSTALLFOLDER]Kestrane.dll\""))
                << s.root << " " << tag;
        }
    }
}

}  // namespace

}  // namespace kestrane
