// What per-user registration writes, pinned value for value: register, the
// .reg files and the MSI's registry table are all made from this plan, so a
// change here changes what every installation holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "registration/office_keys.h"
#include "registration/registration_plan.h"
#include "registration/registry_value.h"
#include "tests/support/pane_host.h"

namespace kestrane {

namespace {

std::string Text(WStringView text) { return ToUtf8(text); }

// A planned value as one line: key, name (@ for the default), type, data.
std::string Line(const PlannedValue& planned) {
    // A DWORD is shown in decimal, so LoadBehavior reads "3". Other types are decoded as UTF-16
    // text.
    std::string data;
    if (planned.value.type == REG_DWORD) data = std::to_string(DwordOf(planned.value.bytes));
    else {
        // The stored terminator is decoded as a last null unit and removed: the six bytes of "Ab"
        // give three units, then two. Data without it, empty data included, gets a marker in the
        // line, so a value that lost its terminator cannot match the expected text.
        WString text = FromUtf16Le(planned.value.bytes);
        if (!text.empty() && text.back() == 0) text.pop_back();
        else data = "(no terminator) ";
        data += Text(text);
    }
    return Text(planned.keyPath) + " | " + (planned.name.empty() ? "@" : Text(planned.name)) + " | " +
           TypeName(planned.value.type) + " | " + data;
}

// The keys are spelled out as literals instead of being built with the functions under test, so a
// change in those functions cannot change the expectation along with it.
struct HostKeys {
    const AddinSpec* host;
    const char* classKey;
    const char* progIdKey;
    const char* addinKey;
    // The application's part of the versioned Office key, as in Office\16.0\Word.
    const char* app;
};

const HostKeys kHostKeys[] = {
    {&DOCX_SPEC, "Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}",
     "Software\\Classes\\Kestrane.DOCXCOM.Addin", "Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin",
     "Word"},
    {&XLSX_SPEC, "Software\\Classes\\CLSID\\{0D0D2A2E-04F6-4D8B-A6D9-4EEA03B8D091}",
     "Software\\Classes\\Kestrane.XLSXCOM.Addin", "Software\\Microsoft\\Office\\Excel\\Addins\\Kestrane.XLSXCOM.Addin",
     "Excel"},
    {&PPTX_SPEC, "Software\\Classes\\CLSID\\{B9456A95-078A-4266-8F45-C12AD58A089D}",
     "Software\\Classes\\Kestrane.PPTXCOM.Addin",
     "Software\\Microsoft\\Office\\PowerPoint\\Addins\\Kestrane.PPTXCOM.Addin", "PowerPoint"},
};

// The InprocServer32 key is expected directly below the class key, and the versioned key is put
// together from the version the caller passes and the host's application name.
TEST(OfficeKeysTest, EachHostsKeysAreWhereComAndOfficeLook) {
    for (const HostKeys& c : kHostKeys) {
        SCOPED_TRACE(Text(c.host->hostTag));
        EXPECT_EQ(c.classKey, Text(ClassKey(*c.host)));
        EXPECT_EQ(std::string(c.classKey) + "\\InprocServer32", Text(InprocServerKey(*c.host)));
        EXPECT_EQ(c.progIdKey, Text(ProgIdKey(*c.host)));
        EXPECT_EQ(c.addinKey, Text(OfficeAddinKey(*c.host)));
        EXPECT_EQ(std::string("Software\\Microsoft\\Office\\16.0\\") + c.app,
                  Text(OfficeVersionKey(WIDE("16.0"), *c.host)));
    }
    EXPECT_EQ("Software\\Microsoft\\Office", Text(kOfficeRoot));
}

// Comparing whole vectors pins the order and the number of values as well as their content: an
// extra, missing or moved value fails.
TEST(RegistrationPlanTest, EveryHostGetsItsClassThenItsProgIdThenOfficesEntry) {
    for (const HostKeys& c : kHostKeys) {
        SCOPED_TRACE(Text(c.host->hostTag));
        // Cuts off the 23 characters of the common prefix and leaves the CLSID with its braces,
        // the form the ProgId's CLSID key stores.
        const std::string clsid = std::string(c.classKey).substr(std::string("Software\\Classes\\CLSID\\").size());
        const std::string name = Text(c.host->friendlyName);
        const std::string progId = Text(c.host->progId);
        // The class names its ProgId and the ProgId names the class, so the lookup works in both
        // directions. Both values are built from the same row here, which keeps the pair
        // consistent.
        const std::vector<std::string> expected = {
            std::string(c.classKey) + " | @ | REG_SZ | " + name,
            std::string(c.classKey) + "\\InprocServer32 | @ | REG_SZ | C:\\Kestrane\\Kestrane.dll",
            std::string(c.classKey) + "\\InprocServer32 | ThreadingModel | REG_SZ | Apartment",
            std::string(c.classKey) + "\\ProgID | @ | REG_SZ | " + progId,
            std::string(c.progIdKey) + "\\CLSID | @ | REG_SZ | " + clsid,
            std::string(c.addinKey) + " | FriendlyName | REG_SZ | " + name,
            std::string(c.addinKey) + " | Description | REG_SZ | " + name,
            std::string(c.addinKey) + " | LoadBehavior | REG_DWORD | 3",
        };
        std::vector<std::string> planned;
        for (const auto& value : RegistrationValues(*c.host, WIDE("C:\\Kestrane\\Kestrane.dll")))
            planned.push_back(Line(value));
        EXPECT_EQ(expected, planned);
    }
}

// A host with task panes gets its control's class too, before Office's
// entry: the same DLL and threading model, its own CLSID and ProgId both
// ways, and no Addins key (the control is no add-in).
TEST(RegistrationPlanTest, AHostWithTaskPanesGetsItsControlsClassBeforeOfficesEntry) {
    // Only the CLSID differs between these two class keys; the module path and the threading model
    // below them are expected to be identical.
    const std::string classKey = "Software\\Classes\\CLSID\\{44D7E739-2B37-4D6B-BB95-93D2BA784A2F}";
    const std::string controlKey = "Software\\Classes\\CLSID\\{3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}";
    const std::string addinKey = "Software\\Microsoft\\Office\\Word\\Addins\\Kestrane.DOCXCOM.Addin";
    const std::vector<std::string> expected = {
        classKey + " | @ | REG_SZ | Kestrane Word COM Add-in",
        classKey + "\\InprocServer32 | @ | REG_SZ | C:\\Kestrane\\Kestrane.dll",
        classKey + "\\InprocServer32 | ThreadingModel | REG_SZ | Apartment",
        classKey + "\\ProgID | @ | REG_SZ | Kestrane.DOCXCOM.Addin",
        "Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID | @ | REG_SZ | {44D7E739-2B37-4D6B-BB95-93D2BA784A2F}",
        controlKey + " | @ | REG_SZ | Kestrane Word COM Add-in task pane",
        controlKey + "\\InprocServer32 | @ | REG_SZ | C:\\Kestrane\\Kestrane.dll",
        controlKey + "\\InprocServer32 | ThreadingModel | REG_SZ | Apartment",
        controlKey + "\\ProgID | @ | REG_SZ | Kestrane.DOCXCOM.TaskPane",
        "Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID | @ | REG_SZ | {3E2A1B0C-5D4F-4A61-9083-B2C4D6E8F019}",
        addinKey + " | FriendlyName | REG_SZ | Kestrane Word COM Add-in",
        addinKey + " | Description | REG_SZ | Kestrane Word COM Add-in",
        addinKey + " | LoadBehavior | REG_DWORD | 3",
    };
    std::vector<std::string> planned;
    for (const auto& value : RegistrationValues(kWordWithPanes, WIDE("C:\\Kestrane\\Kestrane.dll")))
        planned.push_back(Line(value));
    EXPECT_EQ(expected, planned);

    // The key functions accept the control's own spec as well as an add-in's, and must agree with
    // the keys the plan used above.
    EXPECT_EQ(controlKey, Text(ClassKey(kWordPaneControl)));
    EXPECT_EQ(controlKey + "\\InprocServer32", Text(InprocServerKey(kWordPaneControl)));
    EXPECT_EQ("Software\\Classes\\Kestrane.DOCXCOM.TaskPane", Text(ProgIdKey(kWordPaneControl)));

    // Unregister climbs to the control's own keys as to the add-in's, and no further.
    std::vector<std::string> keys;
    for (const auto& key : RegistrationKeysDeepestFirst(kWordWithPanes)) keys.push_back(Text(key));
    // The order follows the number of path parts. The Addins key has six, the four InprocServer32
    // and ProgID keys have five, the class keys and the ProgIds' CLSID keys have four, and the two
    // ProgId keys have three. Keys of equal depth keep the order in which the plan first reaches
    // them, which is why the add-in's and the control's keys alternate at four.
    const std::vector<std::string> expectedKeys = {
        addinKey,
        classKey + "\\InprocServer32",
        classKey + "\\ProgID",
        controlKey + "\\InprocServer32",
        controlKey + "\\ProgID",
        classKey,
        "Software\\Classes\\Kestrane.DOCXCOM.Addin\\CLSID",
        controlKey,
        "Software\\Classes\\Kestrane.DOCXCOM.TaskPane\\CLSID",
        "Software\\Classes\\Kestrane.DOCXCOM.Addin",
        "Software\\Classes\\Kestrane.DOCXCOM.TaskPane",
    };
    EXPECT_EQ(expectedKeys, keys);
}

// The type follows from the path alone. REG_EXPAND_SZ marks text whose variables the reader
// expands, while REG_SZ is taken literally.
TEST(RegistrationPlanTest, AModulePathWithAVariableIsWrittenForComToExpand) {
    struct Case {
        const char* path;
        DWORD type;
    };
    // A variable needs a name between two percent signs. "100%" has a single sign and "a%%b" has
    // nothing between its two, so both stay REG_SZ, as does the empty path.
    const Case cases[] = {
        {"C:\\Users\\%USERNAME%\\Kestrane\\Kestrane.dll", REG_EXPAND_SZ},
        {"%LOCALAPPDATA%\\Kestrane.dll", REG_EXPAND_SZ},
        {"C:\\100%\\Kestrane.dll", REG_SZ},
        {"C:\\a%%b\\Kestrane.dll", REG_SZ},
        {"C:\\Kestrane\\Kestrane.dll", REG_SZ},
        {"", REG_SZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const WString path = FromUtf8(c.path);
        EXPECT_EQ(c.type == REG_EXPAND_SZ, HoldsEnvironmentVariable(path));
        // The add-in's class and its task pane control's name the module alike.
        const auto values = RegistrationValues(kWordWithPanes, path);
        // Counted so that the test cannot pass by matching no key at all: one server for the
        // add-in and one for its control make the 2 expected below.
        size_t servers = 0;
        for (const auto& value : values) {
            // The empty name picks out the key's default value. ThreadingModel lies under the same
            // key but has a name, so it goes to the other branch and must never become expandable.
            const bool server = value.name.empty() && (value.keyPath == InprocServerKey(kWordWithPanes) ||
                                                       value.keyPath == InprocServerKey(kWordPaneControl));
            if (server) {
                ++servers;
                // Compared as names, so a failure prints REG_SZ or REG_EXPAND_SZ instead of 1 or
                // 2.
                EXPECT_EQ(TypeName(c.type), TypeName(value.value.type)) << Line(value);
                // The bytes hold the path exactly as given, with its variables unexpanded; both
                // string types are stored alike and only the type tells them apart.
                EXPECT_EQ(StringBytes(path), value.value.bytes) << Line(value);
            } else {
                // Only the module path follows the path; every other value stays REG_SZ or REG_DWORD.
                EXPECT_NE(DWORD{REG_EXPAND_SZ}, value.value.type) << Line(value);
            }
        }
        EXPECT_EQ(2u, servers);
    }
}

// A host without task panes owns six keys. A parent appears once even when several values lie
// below it: the class key has a default value of its own and two subkeys, yet is listed a single
// time.
TEST(RegistrationPlanTest, UnregisterClimbsFromEachValuesKeyUpToTheKeysRegistrationOwns) {
    for (const HostKeys& c : kHostKeys) {
        SCOPED_TRACE(Text(c.host->hostTag));
        std::vector<std::string> keys;
        for (const auto& key : RegistrationKeysDeepestFirst(*c.host)) keys.push_back(Text(key));
        // Deepest first, so each key is empty by the time it is deleted; the
        // folders above (Software\Classes\CLSID, Office's Addins) are never listed.
        const std::vector<std::string> expected = {
            c.addinKey, std::string(c.classKey) + "\\InprocServer32", std::string(c.classKey) + "\\ProgID",
            c.classKey, std::string(c.progIdKey) + "\\CLSID",         c.progIdKey,
        };
        EXPECT_EQ(expected, keys);
    }
}

TEST(RegistryValueTest, EncodersWriteWhatTheRegistryStores) {
    // Two characters become six bytes: each UTF-16 unit with its low byte first, then a two-byte
    // terminator.
    EXPECT_EQ((std::vector<uint8_t>{'A', 0, 'b', 0, 0, 0}), StringBytes(WIDE("Ab")));
    // An empty string still stores its terminator, so the data is two bytes long and not zero.
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), StringBytes(WIDE("")));
    // A character beyond the basic plane is a surrogate pair. Its two units keep their order and
    // only the bytes inside each are low first, so D83D DE00 is stored as 3D D8 00 DE.
    const WString beyondBmp = {static_cast<WChar>(0xD83D), static_cast<WChar>(0xDE00)};
    EXPECT_EQ((std::vector<uint8_t>{0x3D, 0xD8, 0x00, 0xDE, 0, 0}), StringBytes(beyondBmp));
    // The lowest byte comes first, so 0x12345678 starts with 0x78.
    EXPECT_EQ((std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}), DwordBytes(0x12345678));
    // The round trip includes values with the top bit set, where a decoder that handled the bytes
    // as signed numbers could go wrong.
    for (DWORD value : {DWORD{0}, DWORD{3}, DWORD{0x80000000u}, DWORD{0xFFFFFFFFu}})
        EXPECT_EQ(value, DwordOf(DwordBytes(value)));
}

TEST(RegistryValueTest, TypeNamesAreRegeditsOrTheNumber) {
    // 42 is none of the named types, so it has to come back as its number instead of an empty or
    // borrowed name.
    const std::pair<DWORD, const char*> cases[] = {
        {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
        {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
        {REG_QWORD, "REG_QWORD"},   {DWORD{42}, "type 42"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(name, TypeName(type));
}

}  // namespace

}  // namespace kestrane
