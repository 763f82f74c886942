// Arguments every command refuses, help every command gives, and host names.

#include "tests/tools/diag_fixture.h"

namespace {

class CommandLineTest : public DiagTest {};
KESTRANE_DIAG_BACKENDS(CommandLineTest);

TEST_P(CommandLineTest, BadArgumentsAreRefusedWithReasonAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{}, "usage: kestrane-diag COMMAND"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"status", "WORD"}, "unknown host 'WORD' (expected DOCX, XLSX, PPTX or all)"},
        {{"status", "all", "extra"}, "unexpected argument 'extra'"},
        {{"status", "--verbose"}, "unknown option --verbose"},
        {{"status", "--json=yes"}, "--json takes no value"},
        {{"trace"}, "missing HOST"},
        {{"trace", "all"}, "unknown host 'all' (expected DOCX, XLSX or PPTX)"},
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
    };
    const std::string before = DumpRegistry();
    const std::string fileBefore = RegistryFileBytes();
    for (const auto& c : cases) {
        std::string label;
        for (const auto& arg : c.args) label += arg + " ";
        SCOPED_TRACE(label);
        DiagRun run = RunDiagCommand(c.args);
        EXPECT_EQ(2, run.code);
        EXPECT_EQ("", run.out);
        EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    }
    EXPECT_EQ(before, DumpRegistry());
    EXPECT_EQ(fileBefore, RegistryFileBytes());
}

TEST_P(CommandLineTest, EveryCommandHasHelp) {
    DiagRun overview = RunDiagCommand({"--help"});
    EXPECT_EQ(0, overview.code);
    for (const char* name : {"status", "trace", "enable", "disable", "clear", "register", "unregister", "smoke"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::string::npos, overview.out.find(std::string("  ") + name + " ")) << overview.out;
        DiagRun run = RunDiagCommand({name, "--help"});
        EXPECT_EQ(0, run.code);
        EXPECT_EQ(0u, run.out.find(std::string("usage: kestrane-diag ") + name)) << run.out;
        EXPECT_GT(run.out.size(), 120u) << "help says too little";
        EXPECT_EQ("", run.err);
    }
}

TEST_P(CommandLineTest, HostNamesIgnoreCase) {
    for (const char* name : {"docx", "Xlsx", "pPtX"}) {
        SCOPED_TRACE(name);
        DiagRun run = RunDiagCommand({"trace", name, "--json"});
        EXPECT_EQ(0, run.code) << run.err;
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(c >= 'a' ? c - 32 : c);
        EXPECT_EQ(upper, ParseOutput(run)["host"].text);
    }
}

}  // namespace
