// `trace` and the trace lines: taken apart, timed, grouped into attempts.

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_step.h"
#include "platform/unique_hkey.h"
#include "tests/tools/diag_fixture.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane {

namespace {

TEST(TraceStampTest, ReadsTheUtcStampToTheMillisecond) {
    struct Case {
        const char* stamp;
        // An empty optional, not a negative number, marks a stamp that cannot be read: -1 is a
        // valid result, one millisecond before 1970.
        std::optional<int64_t> milliseconds;
    };
    // Milliseconds since 1970-01-01 UTC. For 2000-03-01, 10957 days lead up to the year 2000, and
    // 31 + 29 more to March, as 2000 is a leap year: 11017 days of 86400000 ms make 951868800000.
    // The refused stamps each break one thing: a month or hour out of range, a wrong separator, a
    // missing or doubled Z, a letter among the digits, no text at all.
    const Case cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-02-29T23:59:59.999Z", int64_t{1709251199999}},
        {"2000-03-01T00:00:00.000Z", int64_t{951868800000}},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-13-01T00:00:00.000Z", std::nullopt},
        {"2024-01-01T24:00:00.000Z", std::nullopt},
        {"2024-01-01 00:00:00.000Z", std::nullopt},
        {"2024-01-01T00:00:00,000Z", std::nullopt},
        {"2024-01-01T00:00:00.000", std::nullopt},
        {"2024-01-01T00:00:00.000ZZ", std::nullopt},
        {"2024-0a-01T00:00:00.000Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.milliseconds, diag::ParseUtcStamp(c.stamp)) << c.stamp;
}

// The lines are made by BuildTraceLine, the writer's side of the format, and read back by
// ParseTraceLine. A change to one that the other does not follow fails here.
TEST(TraceLineTest, TakesApartTheLinesTheShimWrites) {
    const WString stamp = WIDE("2024-05-01T10:00:00.000Z");
    struct Case {
        const char* label;
        WString line;
        const char* status;
        const char* stage;
        const char* detail;
        // Optional, so that a recorded S_OK, which is 0, can be told from a line that carries no
        // code.
        std::optional<HRESULT> hr;
    };
    // A detail may hold ` :: ` itself. For `a :: b` the stage has to end at the first separator
    // and the code to begin after the last one; splitting at each separator would cut the detail
    // in two. The line feed in the detail has to survive as well.
    const Case cases[] = {
        {"detail holding the separator",
         BuildTraceLine(stamp, WIDE("managed_load_exception"), WIDE("ERROR"), WIDE("a :: b\nc"), E_FAIL), "ERROR",
         "managed_load_exception", "a :: b\nc", E_FAIL},
        {"no detail", BuildTraceLine(stamp, WIDE("shim_ctor"), WIDE("INFO"), WIDE(""), S_OK), "INFO", "shim_ctor", "",
         S_OK},
        {"no status", BuildTraceLine(stamp, WIDE("x"), nullptr, WIDE("d"), 0x80131700), "", "x", "d",
         static_cast<HRESULT>(0x80131700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        diag::TraceLine parsed = diag::ParseTraceLine(c.line);
        EXPECT_EQ("2024-05-01T10:00:00.000Z", parsed.timestamp);
        EXPECT_EQ(c.status, parsed.status);
        EXPECT_EQ(c.stage, parsed.stage);
        EXPECT_EQ(c.detail, parsed.detail);
        EXPECT_EQ(c.hr, parsed.hr);
        EXPECT_EQ(ToUtf8(c.line), parsed.text);
    }
    // Text that is no trace line is kept, not dropped: `text` holds it whole while the stage stays
    // empty and the code unset. A stamp with nothing after it counts as such text too.
    for (const WChar* junk : {WIDE("not a trace line"), WIDE("2024-05-01T10:00:00.000Z"), WIDE("")}) {
        diag::TraceLine parsed = diag::ParseTraceLine(junk);
        EXPECT_EQ("", parsed.stage);
        EXPECT_FALSE(parsed.hr);
        EXPECT_EQ(ToUtf8(junk), parsed.text);
    }
}

// StepGaps returns one entry for each line: the time since the line directly before it, or nothing
// if either of the two has no stamp. The garbage at index 1 therefore empties its own entry and
// the one after it; b is not measured from a across the gap. From b to c it is 30 - 10 = 20 ms.
TEST(TraceLineTest, GapsCrossMidnightAndSkipLinesWithoutTime) {
    std::vector<diag::TraceLine> lines;
    for (const WChar* text : {WIDE("2023-12-31T23:59:59.990Z [INFO] a :: 0x00000000"), WIDE("garbage"),
                              WIDE("2024-01-01T00:00:00.010Z [INFO] b :: 0x00000000"),
                              WIDE("2024-01-01T00:00:00.030Z [INFO] c :: 0x00000000")})
        lines.push_back(diag::ParseTraceLine(text));
    auto gaps = diag::StepGaps(lines);
    EXPECT_EQ((std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt, std::nullopt, 20}), gaps);
    // With the garbage gone, b follows a directly. From 23:59:59.990 to 00:00:00.010 is 20 ms,
    // across a change of day, month and year; a difference of the times of day alone would come
    // out negative.
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(std::optional<int64_t>(20), diag::StepGaps(lines)[1]);
}

// StoreTrace plants lines without TraceStep, so a test can choose the stamps and the junk between
// them. Trace runs the command and demands on each call that it only reads.
class TraceCommandTest : public DiagTest {
protected:
    // Puts the given lines, oldest first, into RecentTrace. RegCreateKeyExW opens the key if it is
    // there already, so a loop can call this again for the same host. A failed ASSERT leaves only
    // this method, not the test that called it.
    void StoreTrace(const AddinSpec& spec, const std::vector<WString>& lines) {
        UniqueHKey key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, nullptr, 0,
                                                 KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr));
        WriteMultiString(key.get(), WIDE("RecentTrace"), lines);
    }
    // The arguments come by value because the command name is put in front of them. The checks are
    // EXPECTs since ASSERT cannot be used in a method that returns a value, so the run comes back
    // to the caller even after a failure.
    DiagRun Trace(std::vector<std::string> args) {
        const std::string before = DumpRegistry();
        // The dump shows changed values; the raw bytes also show a file that was written anew with
        // the same values in another form.
        const std::string fileBefore = RegistryFileBytes();
        args.insert(args.begin(), "trace");
        DiagRun run = RunDiagCommand(args);
        EXPECT_EQ(0, run.code) << run.err;
        EXPECT_EQ(before, DumpRegistry()) << "trace wrote to the registry";
        EXPECT_EQ(fileBefore, RegistryFileBytes());
        return run;
    }
};
KESTRANE_DIAG_BACKENDS(TraceCommandTest);

TEST_P(TraceCommandTest, TimesEachStepAndEachActivationAttempt) {
    StoreTrace(
        DOCX_SPEC,
        {
            WIDE("2024-05-01T10:00:00.000Z [INFO] dll_get_class_object :: {44D7E739-2B37-4D6B-BB95-93D2BA784A2F} :: "
                 "0x00000000"),
            WIDE("2024-05-01T10:00:00.005Z [INFO] class_factory_create_instance :: Creating native shim COM instance. "
                 ":: 0x00000000"),
            WIDE("2024-05-01T10:00:00.005Z [INFO] managed_load_start :: Beginning managed add-in activation. :: "
                 "0x00000000"),
            WIDE("2024-05-01T10:00:00.045Z [SUCCESS] managed_load_complete :: KestraneDOCX.Connect :: 0x00000000"),
            WIDE("2024-05-01T10:00:01.000Z [INFO] managed_load_start :: Beginning managed add-in activation. :: "
                 "0x00000000"),
            WIDE("2024-05-01T10:00:01.250Z [ERROR] managed_load_missing_assembly :: /x/KestraneDOCXCOM.dll :: "
                 "0x80070002"),
            WIDE("written by hand"),
            WIDE("2024-05-01T10:00:02.000Z [INFO] managed_load_start :: Beginning managed add-in activation. :: "
                 "0x00000000"),
        });

    DiagRun run = Trace({"DOCX"});
    EXPECT_NE(std::string::npos, run.out.find("DOCX RecentTrace, 8 line(s)")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("    +5  2024-05-01T10:00:00.005Z [INFO] class_factory_create_instance"));
    EXPECT_NE(std::string::npos, run.out.find("   +40  2024-05-01T10:00:00.045Z [SUCCESS]"));
    // In 0x80070002 the facility is 7, Win32, and the low 16 bits hold error 2,
    // ERROR_FILE_NOT_FOUND, which gives the name in brackets.
    EXPECT_NE(std::string::npos, run.out.find(":: 0x80070002 (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))"));
    EXPECT_NE(std::string::npos, run.out.find("line 3 to 4: 40 ms, SUCCESS at managed_load_complete"));
    EXPECT_NE(std::string::npos, run.out.find("line 5 to 6: 250 ms, ERROR at managed_load_missing_assembly"));
    EXPECT_NE(std::string::npos, run.out.find("line 8: unfinished"));

    JsonNode trace = HostEntry(Trace({"DOCX", "--json"}));
    EXPECT_EQ("DOCX", trace["host"].text);
    ASSERT_EQ(8u, trace["lines"].items.size());
    EXPECT_TRUE(trace["lines"][0]["millisecondsSincePrevious"].IsNull());
    EXPECT_EQ(5.0, trace["lines"][1]["millisecondsSincePrevious"].number);
    EXPECT_EQ(0.0, trace["lines"][2]["millisecondsSincePrevious"].number);
    EXPECT_EQ("managed_load_missing_assembly", trace["lines"][5]["stage"].text);
    EXPECT_EQ("0x80070002", trace["lines"][5]["hresult"].text);
    EXPECT_EQ("HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)", trace["lines"][5]["hresultName"].text);
    EXPECT_TRUE(trace["lines"][6]["timestamp"].IsNull());
    EXPECT_EQ("written by hand", trace["lines"][6]["text"].text);
    // The last line has a stamp, but the handwritten one before it has none, so there is nothing
    // to measure from.
    EXPECT_TRUE(trace["lines"][7]["millisecondsSincePrevious"].IsNull());

    JsonNode attempts = trace["attempts"];
    ASSERT_EQ(3u, attempts.items.size());
    EXPECT_EQ(40.0, attempts[0]["totalMilliseconds"].number);
    EXPECT_EQ("SUCCESS", attempts[0]["outcome"].text);
    EXPECT_EQ(250.0, attempts[1]["totalMilliseconds"].number);
    EXPECT_EQ("managed_load_missing_assembly", attempts[1]["endStage"].text);
    EXPECT_EQ(8.0, attempts[2]["startLine"].number);
    EXPECT_EQ("unfinished", attempts[2]["outcome"].text);
    // An attempt without an end has no duration; a 0 here would read as an instant one.
    EXPECT_TRUE(attempts[2]["totalMilliseconds"].IsNull());
}

// Here the lines come from TraceStep, so the command is checked against what is really recorded
// and not against lines typed into a test.
TEST_P(TraceCommandTest, ShowsWhatTheShimRecorded) {
    SetSwitch(XLSX_SPEC, true);
    TraceStep(XLSX_SPEC, WIDE("dll_get_class_object"), WIDE("INFO"), WIDE("{0D0D2A2E}"), S_OK, WIDE(""));
    TraceStep(XLSX_SPEC, WIDE("class_factory_create_instance"), WIDE("ERROR"), WIDE("Native allocation failed."),
              E_OUTOFMEMORY, WIDE("System memory allocation failed while creating the shim object."));
    JsonNode lines = HostEntry(Trace({"XLSX", "--json"}))["lines"];
    ASSERT_EQ(2u, lines.items.size());
    EXPECT_EQ("dll_get_class_object", lines[0]["stage"].text);
    EXPECT_EQ("INFO", lines[0]["status"].text);
    // The detail is the fourth argument of TraceStep alone; the longer text passed last must not
    // turn up in it.
    EXPECT_EQ("Native allocation failed.", lines[1]["detail"].text);
    EXPECT_EQ("E_OUTOFMEMORY", lines[1]["hresultName"].text);
    // The stamps come from the clock, so only the presence of a gap can be expected, not its size.
    EXPECT_FALSE(lines[1]["millisecondsSincePrevious"].IsNull());
}

// The registry holds any UTF-16 units, a surrogate without its partner too;
// JSON readers take only valid UTF-8, so such a unit reads U+FFFD there.
TEST_P(TraceCommandTest, StoredTextsThatAreNotUtf16ComeOutAsValidUtf8) {
    struct Case {
        const char* label;
        WString detail;
        std::string shown;
    };
    // A universal character name cannot stand for a surrogate, so the units are made by casts.
    const WChar high = static_cast<WChar>(0xD800), low = static_cast<WChar>(0xDC00);
    // Each unit without a partner becomes its own U+FFFD, bytes EF BF BD, so low followed by high
    // gives two of them. D83D DE00 is a proper pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
    // bytes F0 9F 98 80. The first expected text is split in two literals because `b` is a hex
    // digit and would otherwise be read as part of the \xBD escape.
    const Case cases[] = {
        {"lone high surrogate", WString(WIDE("a")) + high + WIDE("b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate at the end", WString(WIDE("a")) + low, "a\xEF\xBF\xBD"},
        {"pair in the wrong order", WString(1, low) + high, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a real pair stays", WString(1, static_cast<WChar>(0xD83D)) + static_cast<WChar>(0xDE00), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const WString line =
            WIDE("2024-05-01T10:00:00.000Z [ERROR] idispatch_invoke :: ") + c.detail + WIDE(" :: 0x80020009");
        StoreTrace(DOCX_SPEC, {line});
        // The same text goes to both places that get printed: the line is what `trace` shows,
        // LastDetail is what `status` shows.
        PutString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastDetail"), c.detail);

        DiagRun trace = Trace({"DOCX", "--json"});
        // Checked on the raw output before it is parsed, so a bad byte anywhere in it counts, not
        // only one in the detail.
        EXPECT_TRUE(IsValidUtf8(trace.out)) << trace.out;
        JsonNode parsed = HostEntry(trace);
        EXPECT_EQ(c.shown, parsed["lines"][0]["detail"].text);
        // The odd unit must not upset the splitting of the line around it.
        EXPECT_EQ("idispatch_invoke", parsed["lines"][0]["stage"].text);

        DiagRun status = RunDiagCommand({"status", "DOCX", "--json"});
        EXPECT_EQ(0, status.code) << status.err;
        EXPECT_TRUE(IsValidUtf8(status.out)) << status.out;
        EXPECT_EQ(c.shown, ParseOutput(status)["hosts"][0]["latestStep"]["LastDetail"].text);
    }
}

// Stored texts can come from anyone (an add-in's exception text, a planted
// history): control sequences in them must not reach the terminal raw, where
// they retitle the window or rewrite what was printed. JSON keeps them as
// they are, escaped by JSON itself.
TEST_P(TraceCommandTest, ControlCharactersOfStoredTextsAreShownEscaped) {
    struct Case {
        const char* label;
        WString text;
        std::string shown;
    };
    const Case cases[] = {
        {"window title", WIDE("\x1B]0;owned\x07"), "\\x1B]0;owned\\x07"},
        {"carriage return", WIDE("ok\rFAIL"), "ok\\x0DFAIL"},
        {"line feed", WIDE("one\ntwo"), "one\\x0Atwo"},
        {"delete", WIDE("a\x7F"), "a\\x7F"},
        {"C1 control", WIDE("a\u009B2J"), "a\\u009B2J"},
        {"right-to-left override", WIDE("a\u202Eb"), "a\\u202Eb"},
        {"plain text stays", WIDE("C:\\Program Files\\Kestrane"), "C:\\Program Files\\Kestrane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StoreTrace(DOCX_SPEC, {WIDE("2024-05-01T10:00:00.000Z [ERROR] managed_load_exception :: ") + c.text +
                               WIDE(" :: 0x80004005")});
        PutString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastDetail"), c.text);
        PutString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastStage"), WIDE("managed_load_exception"));

        for (const DiagRun& run : {Trace({"DOCX"}), RunDiagCommand({"status", "DOCX"})}) {
            EXPECT_NE(std::string::npos, run.out.find(c.shown)) << run.out;
            // The line feed is not in this list because the output uses it between its own lines;
            // for that case the escaped form above is the proof.
            for (char raw : {'\x1B', '\x07', '\r', '\x7F'}) EXPECT_EQ(std::string::npos, run.out.find(raw)) << run.out;
            // The UTF-8 bytes of U+009B, which some terminals take as ESC followed by [. The next
            // check does the same for U+202E, which reverses the order of the text shown after it.
            EXPECT_EQ(std::string::npos, run.out.find("\xC2\x9B"));
            EXPECT_EQ(std::string::npos, run.out.find("\xE2\x80\xAE"));
        }
        // Parsing undoes JSON's own escapes, so the stored text has to come back unchanged,
        // without the \x form meant for terminals.
        EXPECT_EQ(ToUtf8(c.text), HostEntry(Trace({"DOCX", "--json"}))["lines"][0]["detail"].text);
    }
}

// A planted history and snapshot of any size cost a reader no more than the
// DLL's own: the newest 40 lines, each line and text cut where the DLL cuts.
TEST_P(TraceCommandTest, StoredValuesAreReadBoundedAsTheDllWritesThem) {
    std::vector<WString> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back(
            FromUtf8("2026-01-01T00:00:00.000Z [INFO] shim_ctor :: n" + std::to_string(i) + " :: 0x00000000"));
    // This takes the place of n19999, the newest line, so it is sure to be among those kept and
    // has to be cut. It is no trace line either, so only its `text` can be checked.
    lines.back() = WString(20000, WIDE('L'));
    StoreTrace(DOCX_SPEC, lines);
    PutString(GetNativeTraceSubKey(DOCX_SPEC), WIDE("LastDetail"), WString(1000000, WIDE('D')));

    // Run directly: dumping the registry around it would cost more than the run.
    const JsonNode trace = HostEntry(RunDiagCommand({"trace", "DOCX", "--json"}));
    // An ASSERT, because the lines are indexed by this count further down.
    ASSERT_EQ(kTraceHistoryLines, trace["lines"].items.size());
    EXPECT_EQ(20000.0 - kTraceHistoryLines, trace["olderLinesLeftOut"].number);
    // The kept lines stay oldest first, so entry 0 is n19960, as 20000 - 40 = 19960. The blanks
    // around the number keep it from matching inside a longer one.
    EXPECT_NE(std::string::npos,
              trace["lines"][0]["text"].text.find(" n" + std::to_string(20000 - kTraceHistoryLines) + " "))
        << "not the newest lines";
    const std::string& last = trace["lines"][kTraceHistoryLines - 1]["text"].text;
    // Converted back first, since the limit counts wide characters and not UTF-8 bytes. The size
    // is met exactly with the cut mark included, so the mark takes its room from the text.
    EXPECT_EQ(kTraceLineMaxChars, FromUtf8(last).size());
    EXPECT_NE(std::string::npos, last.find("[cut: 20000 characters in all]")) << last.substr(last.size() - 60);
    EXPECT_NE(std::string::npos,
              RunDiagCommand({"trace", "DOCX"}).out.find("19960 older line(s) beyond the newest 40"));

    const JsonNode status = ParseOutput(RunDiagCommand({"status", "DOCX", "--json"}));
    const std::string& detail = status["hosts"][0]["latestStep"]["LastDetail"].text;
    // LastDetail has a limit of its own, and its mark likewise counts towards it and names the
    // stored length.
    EXPECT_EQ(kLastDetailMaxChars, FromUtf8(detail).size());
    EXPECT_NE(std::string::npos, detail.find("[cut: 1000000 characters in all]"));
}

// A host without a trace is a normal answer: the text says so in words, and JSON gives empty
// arrays. The kind is checked because a reader that loops over `lines` needs an array there, not
// null.
TEST_P(TraceCommandTest, NoTraceIsAnEmptyList) {
    DiagRun run = Trace({"PPTX"});
    EXPECT_NE(std::string::npos, run.out.find("PPTX RecentTrace, 0 line(s):\n  (no trace lines)\n")) << run.out;
    JsonNode trace = HostEntry(Trace({"PPTX", "--json"}));
    EXPECT_EQ(JsonNode::Kind::Array, trace["lines"].kind);
    EXPECT_TRUE(trace["lines"].items.empty());
    EXPECT_TRUE(trace["attempts"].items.empty());
}

}  // namespace

}  // namespace kestrane
