// Arguments every command refuses, help every command gives, and host names.

#include "tests/tools/diag_fixture.h"
#include "tests/tools/module_images.h"
#include "tools/kestrane-diag/commands/command.h"

namespace kestrane {

namespace {

// Runs the kestrane-diag command line through RunDiagCommand and checks what surrounds a command's
// own work: refusals, help, version, spellings and the frame of its JSON. Most tests walk a table
// of argument lists, written without the program's name, and compare exit code, output and error
// text separately; 2 is a usage error and 0 is success. The CommandLineTest cases are
// parameterized through KESTRANE_DIAG_BACKENDS, CommandHelpTest runs once per HelpCase, and
// HelpTextTest calls diag::Wrapped directly. The rows of a table run in order within one test, so
// what one row writes is still there for the next.
class CommandLineTest : public DiagTest {};
KESTRANE_DIAG_BACKENDS(CommandLineTest);

// Every row here must fail while its arguments are being read. A row that got as far as doing its
// work could change the registry, which the comparison after the loop would show.
TEST_P(CommandLineTest, BadArgumentsAreRefusedWithReasonAndWriteNothing) {
    // The reason is a piece of the error text, not the whole of it, so a row holds just the part
    // that matters to it.
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Some rows fix finer rules. After a bare "--" everything is positional, so "--json" there is
    // taken for a host name. An unknown option is named without its value: "--verbose=3" is
    // reported as "--verbose". An option with "=" and nothing after it counts as lacking its
    // value, as does one that ends the line. Commands that take a single host refuse "all" and
    // leave it out of the names they offer.
    const Case cases[] = {
        {{}, "usage: kestrane-diag COMMAND"},
        {{"frobnicate"}, "kestrane-diag: unknown command 'frobnicate'\nusage: kestrane-diag COMMAND"},
        {{"stauts", "DOCX"}, "unknown command 'stauts'; did you mean 'status'?\nusage: kestrane-diag COMMAND"},
        {{"Enabel"}, "unknown command 'Enabel'; did you mean 'enable'?"},
        {{"reenabel", "all"}, "did you mean 'reenable'?"},
        {{"status", "Outlook"},
         "unknown host 'Outlook' (expected DOCX or Word, XLSX or Excel, PPTX or PowerPoint, or all)"},
        {{"status", "all", "extra"}, "unexpected argument 'extra'"},
        {{"status", "--verbose"}, "unknown option --verbose"},
        {{"status", "--json=yes"}, "--json takes no value"},
        {{"trace"}, "missing HOST"},
        {{"trace", "all"}, "unknown host 'all' (expected DOCX or Word, XLSX or Excel, PPTX or PowerPoint)"},
        {{"trace", "DOCX", "--reg-file", "x.reg"}, "unknown option --reg-file"},
        {{"enable"}, "missing HOST"},
        {{"enable", "DOC"}, "unknown host 'DOC'"},
        {{"disable", "xlsx", "pptx"}, "unexpected argument 'pptx'"},
        {{"clear", "none"}, "unknown host 'none'"},
        {{"register", "--dll"}, "--dll needs a value"},
        {{"register", "--dll="}, "--dll needs a value"},
        {{"register", "--dll", "a", "--dll", "b"}, "--dll given twice"},
        {{"register", "Outlook", "--dll", "a"}, "unknown host 'Outlook'"},
        {{"unregister", "Outlook"}, "unknown host 'Outlook'"},
        {{"smoke"}, "missing HOST"},
        {{"smoke", "all"}, "unknown host 'all'"},
        {{"smoke", "DOCX", "--callback"}, "--callback needs a value"},
        {{"smoke", "DOCX", "--callback="}, "--callback needs a value"},
        {{"status", "-x"}, "unknown option -x"},
        {{"status", "--verbose=3", "DOCX"}, "unknown option --verbose"},
        {{"status", "--json", "--json"}, "--json given twice"},
        {{"status", "--json=false"}, "--json takes no value"},
        {{"status", "--", "--json"}, "unknown host '--json'"},
        {{"trace", "DOCX", "--", "XLSX"}, "unexpected argument 'XLSX'"},
        {{"trace", "DOCX", "--timeout", "2"}, "--timeout goes with --follow"},
        {{"status", "--min-dotnet", "5.0"}, "--min-dotnet 5.0 is not a version known here (4.5, "},
        {{"status", "--min-dotnet"}, "--min-dotnet needs a value"},
        {{"reenable"}, "missing HOST (DOCX, XLSX, PPTX or all)"},
        {{"reenable", "Outlook"}, "unknown host 'Outlook'"},
        {{"reenable", "DOCX", "--keep-enabled=yes"}, "--keep-enabled takes no value"},
        {{"unblock", "a", "b"}, "unexpected argument 'b'"},
        {{"unblock", "--force"}, "unknown option --force"},
        {{"fusionlog"}, "missing on|off"},
        {{"fusionlog", "maybe"}, "expected on or off, not 'maybe'"},
        {{"fusionlog", "off", "--path", "x"}, "--path goes with on"},
        {{"fusionlog", "on", "--path"}, "--path needs a value"},
        {{"collect", "DOCX"}, "unexpected argument 'DOCX'"},
        {{"collect", "--out"}, "--out needs a value"},
        {{"report"}, "missing BUNDLE"},
        {{"report", "a.json", "b.json"}, "unexpected argument 'b.json'"},
        {{"report", "a.json", "--out"}, "--out needs a value"},
    };
    // One snapshot covers the whole table. The comparison stands outside the loop's SCOPED_TRACE,
    // so a failure there says that some row wrote, but not which one.
    const std::string before = DumpRegistry();
    const std::string fileBefore = RegistryFileBytes();
    for (const auto& c : cases) {
        // Names the row in a failure message. The first row has no arguments, so its label is
        // empty.
        std::string label;
        for (const auto& arg : c.args) label += arg + " ";
        SCOPED_TRACE(label);
        DiagRun run = RunDiagCommand(c.args);
        EXPECT_EQ(2, run.code);
        EXPECT_EQ("", run.out);
        // A search and not an equality, as some reasons are cut short on purpose: the --min-dotnet
        // row stops after "(4.5, ", so later versions can join the list without a change here.
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    }
    EXPECT_EQ(before, DumpRegistry());
    EXPECT_EQ(fileBefore, RegistryFileBytes());
}

// A mistyped command is named, with the likely one and the usage line; the
// whole help is for --help. A word near two commands suggests neither.
TEST_P(CommandLineTest, AMistypedCommandGetsTheLikelyOneAndOneUsageLine) {
    DiagRun run = RunDiagCommand({"smok", "DOCX"});
    EXPECT_EQ(2, run.code);
    // Compared as a whole, unlike the table above, so that an extra line, such as the full help,
    // fails the test.
    EXPECT_EQ(
        "kestrane-diag: unknown command 'smok'; did you mean 'smoke'?\n"
        "usage: kestrane-diag COMMAND [ARGUMENTS] [--json] [--help] | --version\n"
        "`kestrane-diag --help` lists the commands.\n",
        run.err);
    // These must get no suggestion. The empty string is an argument that was given, not the same
    // as no argument at all, and "tracer-of-everything" shows that starting with a command's name
    // is not enough to be near it.
    for (const char* distant : {"frobnicate", "x", "", "tracer-of-everything"}) {
        SCOPED_TRACE(distant);
        EXPECT_EQ(std::string::npos, RunDiagCommand({distant}).err.find("did you mean")) << distant;
    }
}

TEST_P(CommandLineTest, EveryCommandHasHelp) {
    DiagRun overview = RunDiagCommand({"--help"});
    EXPECT_EQ(0, overview.code);
    for (const char* name : {"status", "trace", "enable", "disable", "clear", "register", "unregister", "smoke",
                             "reenable", "unblock", "fusionlog", "collect", "report"}) {
        SCOPED_TRACE(name);
        // The two spaces before the name and the one after it make this match a whole name:
        // without them "enable" would be found inside "reenable", and "register" inside
        // "unregister".
        EXPECT_NE(std::string::npos, overview.out.find(std::string("  ") + name + " ")) << overview.out;
        DiagRun run = RunDiagCommand({name, "--help"});
        EXPECT_EQ(0, run.code);
        // Position 0 means that the help starts with the usage line; finding it further down would
        // not do.
        EXPECT_EQ(0u, run.out.find(std::string("usage: kestrane-diag ") + name)) << run.out;
        // A rough lower bound, so that the wording can change freely while a nearly empty help
        // still fails.
        EXPECT_GT(run.out.size(), 120u) << "help says too little";
        EXPECT_EQ("", run.err);
    }
}

// The version the project defines.
TEST_P(CommandLineTest, VersionIsTheProjectVersion) {
    DiagRun run = RunDiagCommand({"--version"});
    EXPECT_EQ(0, run.code);
    // The expected version comes from a macro defined elsewhere, so a new version needs no edit
    // here.
    EXPECT_EQ(std::string("kestrane-diag ") + KESTRANE_EXPECTED_VERSION + "\n", run.out);
    EXPECT_EQ("", run.err);
    // An argument after --version is refused, not ignored, and the version is then not printed
    // either.
    DiagRun extra = RunDiagCommand({"--version", "DOCX"});
    EXPECT_EQ(2, extra.code);
    EXPECT_EQ("", extra.out);
    EXPECT_NE(std::string::npos, RunDiagCommand({"--help"}).out.find("--version")) << "the overview does not name it";
}

// However the arguments are spelled and ordered, the command is the same.
TEST_P(CommandLineTest, SpellingsOfOneCommandGiveOneResult) {
    ScratchFolder folder;
    const std::string file = folder.File("kestrane.reg");
    // Three levels: groups of spellings, each spelling a list of arguments. Spellings are compared
    // within their group alone.
    const std::vector<std::vector<std::vector<std::string>>> groups = {
        {{"trace", "DOCX", "--json"},
         {"trace", "--json", "DOCX"},
         {"trace", "docx", "--json"},
         {"trace", "--json", "--", "DOCX"}},
        // Each spelling replaces the file the one before wrote.
        {{"register", "DOCX", "--dll", FakeServerPath(), "--reg-file", file, "--json", "--force"},
         {"register", "--reg-file=" + file, "--force", "--json", "--dll=" + FakeServerPath(), "dOcX"},
         {"register", "--force", "--json", "--dll", FakeServerPath(), "DOCX", "--reg-file", file}},
        {{"status", "--json"}, {"status", "all", "--json"}, {"status", "--json", "ALL"}},
    };
    for (const auto& spellings : groups) {
        // The first spelling runs here for the reference and again in the loop, so repeating a
        // command must give the same output too. For register this means that replacing the file
        // reads the same as the reference run that wrote it.
        const DiagRun first = RunDiagCommand(spellings.front());
        EXPECT_EQ(0, first.code) << first.err;
        for (const auto& args : spellings) {
            std::string label;
            for (const auto& arg : args) label += arg + " ";
            SCOPED_TRACE(label);
            DiagRun run = RunDiagCommand(args);
            EXPECT_EQ(first.code, run.code) << run.err;
            EXPECT_EQ(first.out, run.out);
            EXPECT_EQ("", run.err);
        }
    }
}

// A host by its tag or its application's name, in any case.
TEST_P(CommandLineTest, HostNamesIgnoreCase) {
    // Pairs of what is typed and the tag that must come back: "POWERPOINT" is answered as "PPTX",
    // never echoed as typed.
    const std::pair<const char*, const char*> names[] = {{"docx", "DOCX"}, {"Xlsx", "XLSX"},  {"pPtX", "PPTX"},
                                                         {"Word", "DOCX"}, {"excel", "XLSX"}, {"POWERPOINT", "PPTX"}};
    for (const auto& [name, tag] : names) {
        SCOPED_TRACE(name);
        DiagRun run = RunDiagCommand({"trace", name, "--json"});
        EXPECT_EQ(0, run.code) << run.err;
        EXPECT_EQ(tag, HostEntry(run)["host"].text);
    }
}

// Every --json starts with the command's name; a command that works per host
// lists them under "hosts", each entry named first, and the others have no
// such list.
TEST_P(CommandLineTest, EveryJsonOutputHasTheOneEnvelope) {
    ScratchFolder folder;
    // Gives the unblock row, whose DIR is this folder, a file to work on. The rows that need a
    // server DLL use FakeServerPath instead.
    WriteFile(folder.path() / "Kestrane.dll", "MZ");
    const std::vector<std::string> all = {"DOCX", "XLSX", "PPTX"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> hosts;  // empty: no "hosts" list at all
    };
    // The order matters where rows share state: XLSX is registered before it is unregistered.
    // Register stands here twice, since with a host it lists that host, but with --reg-file and no
    // host it lists none.
    const Case cases[] = {
        {{"status", "--json"}, all},
        {{"trace", "xlsx", "--json"}, {"XLSX"}},
        {{"enable", "all", "--json"}, all},
        {{"disable", "PPTX", "--json"}, {"PPTX"}},
        {{"clear", "DOCX", "--json"}, {"DOCX"}},
        {{"register", "XLSX", "--dll", FakeServerPath(), "--json"}, {"XLSX"}},
        {{"unregister", "XLSX", "--json"}, {"XLSX"}},
        {{"reenable", "DOCX", "--json"}, {"DOCX"}},
        {{"smoke", "PPTX", "--dll", FakeServerPath(), "--json"}, {"PPTX"}},
        {{"register", "--dll", FakeServerPath(), "--reg-file", folder.File("k.reg"), "--json"}, {}},
        {{"unblock", folder.File(""), "--json"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The exit code is left unchecked: the envelope must be there whether or not the command
        // succeeded.
        DiagRun run = RunDiagCommand(c.args);
        JsonNode json = ParseOutput(run);
        // Must be an ASSERT, since front() on an empty list is undefined. It ends the whole test,
        // so the rows after a failing one do not run.
        ASSERT_FALSE(json.members.empty()) << run.out << run.err;
        // The members keep the order of the document, which is how "first" can be checked at all;
        // a lookup by key would not show it.
        EXPECT_EQ("command", json.members.front().first);
        EXPECT_EQ(c.args[0], json["command"].text);
        std::vector<std::string> hosts;
        for (const auto& entry : json["hosts"].items) {
            ASSERT_FALSE(entry.members.empty());
            EXPECT_EQ("host", entry.members.front().first);
            hosts.push_back(entry["host"].text);
        }
        // Compares the order as well as the names: "all" must give DOCX, XLSX, PPTX in that order.
        EXPECT_EQ(c.hosts, hosts) << run.out;
    }
}

// The help texts that carry a definition's names are broken to the width;
// what fits stays as written.
TEST(HelpTextTest, LongLinesBreakAtTheirLastSpaceOrBackslashThatFits) {
    struct Case {
        const char* text;
        size_t width;
        const char* wrapped;
    };
    const Case cases[] = {
        {"fits as it is\nand keeps its break\n", 20, "fits as it is\nand keeps its break\n"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"key HKCU\\Software\\Contoso\\Diagnostics\\SheetsTools\\<HOST> here", 30,
         "key HKCU\\Software\\Contoso\\\nDiagnostics\\SheetsTools\\<HOST>\nhere"},
        {"a\\ b", 2, "a\\\nb"},
        {"unbreakable-and-long then more", 10, "unbreakable-and-long\nthen more"},
        {"unbreakable-and-long", 10, "unbreakable-and-long"},
        {"ends in a backslash\\", 19, "ends in a\nbackslash\\"},
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.wrapped, diag::Wrapped(c.text, c.width)) << c.text;
}

}  // namespace

namespace {

// Each command's help, generated from what the command declares: the usage
// line a usage error prints, then every argument and option by name.
struct HelpCase {
    // Serves both as the command to run and, through HelpCaseName, as part of the test's name.
    const char* name;
    std::vector<std::string> lines;  // each must be in the help
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in HelpCase's namespace.
// Without it, a failure would print the parameter as raw bytes.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.name; }

// GoogleTest accepts only letters, digits and underscores here, and each name once. A command with
// a hyphen in its name would need it replaced.
std::string HelpCaseName(const ::testing::TestParamInfo<HelpCase>& info) { return info.param.name; }

// Not derived from DiagTest, so what is run here must not depend on anything that fixture sets up.
class CommandHelpTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(CommandHelpTest, ListsEveryArgumentAndOptionUnderTheUsageLineErrorsShow) {
    const HelpCase& c = GetParam();
    DiagRun help = RunDiagCommand({c.name, "--help"});
    ASSERT_EQ(0, help.code) << help.err;
    EXPECT_EQ(help.out, RunDiagCommand({c.name, "-h"}).out);

    // An option that no command knows, used to obtain the usage text as an error prints it.
    DiagRun refused = RunDiagCommand({c.name, "--no-such-option"});
    ASSERT_EQ(2, refused.code);
    const size_t usageAt = refused.err.find("usage: ");
    // Stops here if there is no usage text, since substr would throw when given npos.
    ASSERT_NE(std::string::npos, usageAt) << refused.err;
    // Takes everything from "usage: " to the end of the error, so whatever follows the usage line
    // there must also open the help, character for character.
    EXPECT_EQ(0u, help.out.find(refused.err.substr(usageAt))) << "help:\n" << help.out << "error:\n" << refused.err;

    // The line break and two spaces tie each entry to the start of a listed line, so a mention
    // within a description does not count. The space that ends most entries closes the name or
    // value, so "--force " would not match a longer option.
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, help.out.find("\n  " + line)) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("\n  -h,--help ")) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("\n  --json ")) << help.out;
    // UTF-16 text can hold a lone surrogate, which valid UTF-8 cannot express, so the help has to
    // name the character put in its place.
    EXPECT_NE(std::string::npos, help.out.find("U+FFFD")) << "--json does not say what a lone surrogate becomes";
}

// A new command needs a row here and its name in the list of EveryCommandHasHelp; neither is
// derived from the other. REQUIRED marks an argument that cannot be left out, in step with
// refusals such as "missing HOST" and "missing BUNDLE" in the table above.
INSTANTIATE_TEST_SUITE_P(Commands, CommandHelpTest,
                         ::testing::Values(HelpCase{"status", {"HOST ", "--min-dotnet VERSION"}},
                                           HelpCase{"trace", {"HOST REQUIRED ", "--follow ", "--timeout SECONDS "}},
                                           HelpCase{"enable", {"HOST REQUIRED "}},
                                           HelpCase{"disable", {"HOST REQUIRED "}},
                                           HelpCase{"clear", {"HOST REQUIRED "}},
                                           HelpCase{"register", {"HOST ", "--dll PATH ", "--reg-file FILE "}},
                                           HelpCase{"unregister", {"HOST "}},
                                           HelpCase{"smoke", {"HOST REQUIRED ", "--dll PATH ", "--callback NAME "}},
                                           HelpCase{"reenable", {"HOST REQUIRED ", "--keep-enabled "}},
                                           HelpCase{"unblock", {"DIR "}},
                                           HelpCase{"fusionlog", {"on|off REQUIRED ", "--path DIR "}},
                                           HelpCase{"collect", {"--out FILE ", "--force "}},
                                           HelpCase{"report", {"BUNDLE REQUIRED ", "--out FILE ", "--force "}}),
                         HelpCaseName);

}  // namespace

}  // namespace kestrane
