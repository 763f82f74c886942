// The host table and the product's names as the build generated them, held
// to the definition file the build was configured with, read here by a JSON
// reader of the tests' own: whatever the definition, the module serves its
// hosts under its names, and nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hosts/host_table.h"
#include "kestrane_product.h"
#include "tests/tools/json_check.h"

namespace kestrane {

namespace {

// A parse that fails is reported with the file and the reader's message, and an empty node is
// returned so that the optional is never dereferenced without a value.
JsonNode Definition() {
    std::ifstream in(KESTRANE_DEFINITION_FILE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    std::optional<JsonNode> parsed = ParseJson(text.str(), error);
    EXPECT_TRUE(parsed) << KESTRANE_DEFINITION_FILE << ": " << error;
    return parsed ? *parsed : JsonNode{};
}

// Each character is cut down to one byte, so this suits ASCII names only. The text must be
// non-null and end in a NUL.
std::string Narrow(const WChar* text) {
    std::string narrow;
    for (; *text; ++text) narrow += static_cast<char>(*text);
    return narrow;
}

// The buffer holds 32 digits, 4 dashes, 2 braces and the final NUL: 39. The digits come out in
// upper case, which is why the definition's spelling goes through Upper before the comparison.
std::string GuidText(const CLSID& id) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(GeneratedTableTest, EachHostCarriesItsDefinitionInOrder) {
    const JsonNode definition = Definition();
    const JsonNode& hosts = definition["hosts"];
    // The loop uses one index for both lists, so their lengths must agree before kAllHosts[i] is
    // read.
    ASSERT_EQ(hosts.items.size(), std::size(kAllHosts));
    // The definition names only the application, so the ribbon ids expected for it are spelled out
    // here. An application not in this map makes at() throw, so a new one needs an entry.
    const std::map<std::string, std::string> ribbonIds = {{"Word", "Microsoft.Word.Document"},
                                                          {"Excel", "Microsoft.Excel.Workbook"},
                                                          {"PowerPoint", "Microsoft.PowerPoint.Presentation"}};
    for (size_t i = 0; i < hosts.items.size(); ++i) {
        const JsonNode& host = hosts[i];
        const AddinSpec& spec = *kAllHosts[i];
        SCOPED_TRACE("hosts[" + std::to_string(i) + "]");
        EXPECT_EQ(Upper(host["clsid"].text), GuidText(spec.clsid));
        EXPECT_EQ(host["tag"].text, Narrow(spec.hostTag));
        EXPECT_EQ(host["progId"].text, Narrow(spec.progId));
        EXPECT_EQ(host["friendlyName"].text, Narrow(spec.friendlyName));
        EXPECT_EQ(host["assembly"].text, Narrow(spec.managedAssemblyFile));
        EXPECT_EQ(host["connectType"].text, Narrow(spec.managedTypeName));
        EXPECT_EQ(host["application"].text, Narrow(spec.officeApp));
        EXPECT_EQ(ribbonIds.at(host["application"].text), Narrow(spec.ribbonId));
        const JsonNode& control = host["taskPaneControl"];
        // Both sides must agree on whether there is a control. The assertion stops the test before
        // taskPaneControl is followed for a host that has none.
        ASSERT_EQ(control.IsNull(), !HasTaskPanes(spec));
        if (HasTaskPanes(spec)) {
            EXPECT_EQ(Upper(control["clsid"].text), GuidText(spec.taskPaneControl->clsid));
            EXPECT_EQ(control["progId"].text, Narrow(spec.taskPaneControl->progId));
            EXPECT_EQ(control["type"].text, Narrow(spec.taskPaneControl->managedTypeName));
        }
    }
}

TEST(GeneratedTableTest, ProductNamesFollowTheModuleName) {
    // Taken by value, because the document that Definition() returns is gone at the end of this
    // statement.
    const JsonNode product = Definition()["product"];
    const std::string module = product["module"].text;
    // Drops the four characters of the extension: "Kestrane.dll" gives "Kestrane", and from that
    // "libKestrane.so" and "Kestrane.Activation.dll".
    const std::string stem = module.substr(0, module.size() - 4);
    EXPECT_EQ(product["name"].text, KESTRANE_PRODUCT_NAME);
    EXPECT_EQ(product["company"].text, KESTRANE_COMPANY_NAME);
    EXPECT_EQ(module, KESTRANE_WINDOWS_MODULE_FILE);
    EXPECT_EQ("lib" + stem + ".so", KESTRANE_LINUX_MODULE_FILE);
    EXPECT_EQ(stem + ".Activation", KESTRANE_HELPER_NAME);
    EXPECT_EQ(stem + ".Activation.dll", KESTRANE_HELPER_FILE);
    EXPECT_EQ(product["traceRoot"].text, KESTRANE_TRACE_ROOT);
}

TEST(GeneratedTableTest, EveryClassResolvesToItsOwnRecordAndNoNeighbourResolves) {
    for (const AddinSpec* spec : kAllHosts) {
        SCOPED_TRACE(Narrow(spec->hostTag));
        // Pointers are compared, so the lookup must return the table's own record and not an equal
        // copy.
        EXPECT_EQ(spec, ResolveSpec(spec->clsid));
        // A CLSID has 16 bytes. Flipping the lowest bit of one byte at a time gives 16 near misses
        // for each host, so a lookup that left out part of the id would be caught.
        for (int byte = 0; byte < 16; ++byte) {
            CLSID almost = spec->clsid;
            reinterpret_cast<unsigned char*>(&almost)[byte] ^= 0x01;
            EXPECT_EQ(nullptr, ResolveSpec(almost)) << "byte " << byte;
        }
    }
    EXPECT_EQ(nullptr, ResolveSpec(IID_IUnknown));
    EXPECT_EQ(nullptr, ResolveSpec(IID_IClassFactory));
}

// Add-in classes and control classes are looked up separately, and neither lookup may answer for
// the other's ids. A control leads back to the record of the host that owns it.
TEST(GeneratedTableTest, ATaskPaneControlResolvesToItsHostAndOnlyAsAControl) {
    for (const AddinSpec* spec : kAllHosts) {
        SCOPED_TRACE(Narrow(spec->hostTag));
        EXPECT_EQ(nullptr, ResolveControlHost(spec->clsid)) << "an add-in class served as a control";
        // The add-in check above holds for each host, but those below need a control to look up.
        if (!HasTaskPanes(*spec)) continue;
        const CLSID& control = spec->taskPaneControl->clsid;
        EXPECT_EQ(spec, ResolveControlHost(control));
        EXPECT_EQ(nullptr, ResolveSpec(control)) << "a control class served as an add-in";
        CLSID almost = control;
        // Changes only the last byte, so the lookup has to compare the id to its end.
        almost.Data4[7] ^= 0x01;
        EXPECT_EQ(nullptr, ResolveControlHost(almost));
    }
    EXPECT_EQ(nullptr, ResolveControlHost(IID_IUnknown));
}

}  // namespace

}  // namespace kestrane
