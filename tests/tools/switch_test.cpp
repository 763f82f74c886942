// `enable`, `disable` and `clear`: what they write, as the add-in reads it.

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "tests/tools/diag_fixture.h"

#ifndef _WIN32
#include "platform/posix/registry/file.h"
#include "platform/testing/registry.h"
#endif

namespace kestrane {

namespace {

// Listed in the order the command uses for `all`, as the expected text of `disable all` below
// shows. The JSON loop uses one index for this array and for `hosts`, so its bound of 3 has to
// follow the length of this array.
const AddinSpec* const kSpecs[] = {&DOCX_SPEC, &XLSX_SPEC, &PPTX_SPEC};

// The tests are parameterized, so each body has to hold for whichever backend it is run with.
// Checks that need a registry file on disk ask FileBacked() first.
class SwitchCommandTest : public DiagTest {};
KESTRANE_DIAG_BACKENDS(SwitchCommandTest);

TEST_P(SwitchCommandTest, EnableWritesTheSwitchTheAddinReads) {
    // The host is given in lower case here and in upper case elsewhere, and the report is in upper
    // case both times, so the command has to accept either spelling.
    DiagRun run = RunDiagCommand({"enable", "xlsx"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("XLSX: diagnostics enabled\n", run.out);
    // The neighbours are read as well: a write to the wrong key, or to one shared by the hosts,
    // would turn them on together with XLSX.
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    EXPECT_TRUE(IsRegistryDiagnosticsEnabled(XLSX_SPEC));
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(PPTX_SPEC));
    // The reader counts more than one type as on (the disable test plants the string `yes`), so
    // its answer alone would not pin down what was stored. Type and bytes are therefore compared
    // on their own.
    auto stored = GetValue(GetDiagnosticsConfigSubKey(XLSX_SPEC), WIDE("Enabled"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(DWORD{REG_DWORD}, stored->type);
    // A REG_DWORD of 1 is kept lowest byte first, hence 1, 0, 0, 0.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), stored->bytes);

    // XLSX is already on from the run above, yet it must be reported as `enabled` like the other
    // two. There is no separate outcome for a repeat, unlike `disable`, which says `already off`.
    JsonNode result = ParseOutput(RunDiagCommand({"enable", "all", "--json"}));
    EXPECT_EQ("enable", result["command"].text);
    ASSERT_EQ(3u, result["hosts"].items.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsRegistryDiagnosticsEnabled(*kSpecs[i]));
        EXPECT_EQ("enabled", result["hosts"][i]["outcome"].text);
        EXPECT_TRUE(result["hosts"][i]["error"].IsNull());
    }
#ifndef _WIN32
    if (FileBacked()) {
        // Another process reads what the file holds.
        posix_registry::Key hive = posix_registry::ParseHiveFile(RegistryFileBytes());
        // Key header and value are matched as one string, so `Enabled` has to be the first value
        // printed under that very key. The text form shows the number, 00000001, not the stored
        // byte order.
        EXPECT_NE(std::string::npos, posix_registry::FormatHiveFile(hive).find(
                                         "[HKEY_CURRENT_USER\\Software\\Kestrane\\Support\\OfficeAddins\\PPTX\\"
                                         "RegistryDiagnostics]\r\n\"Enabled\"=dword:00000001"));
    }
#endif
}

TEST_P(SwitchCommandTest, DisableDeletesTheSwitchWhateverItsType) {
    // A string, where `enable` writes a REG_DWORD. The assert after it makes sure the reader takes
    // it as on; otherwise the `disable` below would prove nothing.
    PutString(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled"), WIDE("yes"));
    ASSERT_TRUE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    DiagRun run = RunDiagCommand({"disable", "DOCX"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("DOCX: diagnostics disabled\n", run.out);
    // The value itself has to be gone. The next check alone would also pass if a value stayed
    // behind that merely reads as off.
    EXPECT_FALSE(GetValue(GetDiagnosticsConfigSubKey(DOCX_SPEC), WIDE("Enabled")));
    EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));

    // Nothing is left to delete for any host now. A missing value is a success with exit code 0
    // and its own wording, so the command can be repeated.
    run = RunDiagCommand({"disable", "all"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("DOCX: diagnostics already off\nXLSX: diagnostics already off\nPPTX: diagnostics already off\n", run.out);
}

TEST_P(SwitchCommandTest, ClearRemovesTheTraceAndKeepsTheSwitch) {
    // PPTX gets the same trace as DOCX so that the last check on it can tell whether `clear` kept
    // to the host it was given.
    for (const AddinSpec* spec : {&DOCX_SPEC, &PPTX_SPEC}) {
        SetSwitch(*spec, true);
        TraceStep(*spec, WIDE("shim_ctor"), WIDE("INFO"), WIDE("Native shim object constructed."), S_OK, WIDE(""));
    }
    const size_t traceValues = ListValueNames(GetNativeTraceSubKey(DOCX_SPEC)).size();
    // One recorded step leaves 13 values in the trace key. A value added to the step or taken from
    // it changes this number, the `removedValues` below and the count in the refused-writes test,
    // so the three move together.
    ASSERT_EQ(13u, traceValues);

    DiagRun run = RunDiagCommand({"clear", "DOCX", "--json"});
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(13.0, ParseOutput(run)["hosts"][0]["removedValues"].number);
    EXPECT_TRUE(ListValueNames(GetNativeTraceSubKey(DOCX_SPEC)).empty());
    EXPECT_TRUE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
    EXPECT_EQ(1u, RecentTrace(PPTX_SPEC).size()) << "another host's trace went too";

    // XLSX never got a trace in this test: clearing nothing is a success that reports 0, not an
    // error.
    run = RunDiagCommand({"clear", "XLSX"});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ("XLSX: removed 0 trace value(s)\n", run.out);
}

#ifndef _WIN32
// Each case makes one kind of registry call fail, and afterwards the state must be what it was at
// the start: DOCX off, XLSX on, its trace and 13 values in place. As no case may change anything,
// they share one setup and do not depend on their order.
TEST_P(SwitchCommandTest, RefusedWritesFailWithTheKeyAndTheReason) {
    using posix_registry::Call;
    SetSwitch(XLSX_SPEC, true);
    TraceStep(XLSX_SPEC, WIDE("shim_ctor"), WIDE("INFO"), WIDE(""), S_OK, WIDE(""));
    const std::vector<WString> trace = RecentTrace(XLSX_SPEC);
    struct Case {
        std::vector<std::string> args;
        Call refused;
        // Looked for inside the error output, not compared with the whole of it. The `clear` case
        // stops at the common start of the key path, so it does not fix which value is refused
        // first.
        const char* message;
    };
    const Case cases[] = {
        {{"enable", "DOCX"},
         Call::SetValue,
         "kestrane-diag enable: could not write HKCU\\Software\\Kestrane\\Support\\OfficeAddins\\DOCX\\"
         "RegistryDiagnostics\\Enabled: error 5 (access denied)"},
        {{"enable", "DOCX"}, Call::CreateKey, "error 5 (access denied)"},
        {{"disable", "XLSX"},
         Call::DeleteValue,
         "kestrane-diag disable: could not delete HKCU\\Software\\Kestrane\\Support\\OfficeAddins\\XLSX\\"
         "RegistryDiagnostics\\Enabled: error 5 (access denied)"},
        {{"clear", "XLSX"}, Call::DeleteValue, "kestrane-diag clear: could not delete HKCU\\Software\\Kestrane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Only the call and the error code are given; the three fields between them stay empty.
        posix_registry::AddFault({c.refused, {}, {}, {}, ERROR_ACCESS_DENIED});
        DiagRun run = RunDiagCommand(c.args);
        // Faults have to go before the next case adds its own, or two calls would fail there and
        // the message could come from the wrong one.
        posix_registry::ClearFaults();
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_FALSE(IsRegistryDiagnosticsEnabled(DOCX_SPEC));
        EXPECT_TRUE(IsRegistryDiagnosticsEnabled(XLSX_SPEC));
        EXPECT_EQ(trace, RecentTrace(XLSX_SPEC));
        EXPECT_EQ(13u, ListValueNames(GetNativeTraceSubKey(XLSX_SPEC)).size());
    }
    // With --json the failure has to be readable from the host's own entry, as an outcome and an
    // error text.
    posix_registry::AddFault({Call::SetValue, {}, {}, {}, ERROR_ACCESS_DENIED});
    JsonNode result = ParseOutput(RunDiagCommand({"enable", "PPTX", "--json"}));
    EXPECT_EQ("failed", result["hosts"][0]["outcome"].text);
    EXPECT_NE(std::string::npos, result["hosts"][0]["error"].text.find("access denied"));
}
#endif

}  // namespace

}  // namespace kestrane
