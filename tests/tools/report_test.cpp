// The support report page: rendered from the bundle's JSON alone, the same
// whether collect writes it or report makes it again; every text it shows
// escaped; whatever the bundle holds, the page is made, and a file that is
// no bundle is refused with the reason.

#include <cstdio>
#include <filesystem>
#include <regex>

#include "tests/tools/report_fixture.h"
#include "tools/kestrane-diag/cli/json_input.h"
#include "tools/kestrane-diag/readers/sha256.h"
#include "tools/kestrane-diag/report/bundle_file.h"
#include "tools/kestrane-diag/report/html_writer.h"
#include "tools/kestrane-diag/report/page_parts.h"
#include "tools/kestrane-diag/report/report_page.h"
#include "tools/kestrane-diag/report/timeline.h"

namespace kestrane {

namespace {

using diag::JsonValue;

// Gives each test a planted installation and a separate folder for what the commands write, so
// that bundles and pages do not land among the installed files. The base class is set up first,
// because the planting writes through its registry helpers.
class ReportTest : public DiagTest {
protected:
    ScratchFolder install;
    ScratchFolder output;

    void SetUp() override {
        DiagTest::SetUp();
        PlantFailingWordStart(install);
    }
};
KESTRANE_DIAG_BACKENDS(ReportTest);

// The style between <style> and </style>.
std::string StyleOf(const std::string& page) {
    // The opening tag is 7 characters long. When it is missing, npos + 7 wraps round to 6, which
    // is why start < 7 means "not found"; a tag at the very beginning gives exactly 7.
    const size_t start = page.find("<style>") + 7, end = page.find("</style>");
    return start < 7 || end == std::string::npos ? "" : page.substr(start, end - start);
}

// Encodes a digest the way a policy's sha256 source expects it. The 32 bytes are 256 bits: 42 full
// digits take 252 of them, the last 4 bits make a 43rd digit, and one '=' pads the text to 44
// characters.
std::string Base64(const std::array<uint8_t, 32>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t byte : bytes) {
        // Old bits run off the top of the 32-bit buffer without harm: at most 4 are left over from
        // the byte before, so no more than the low 12 are still needed.
        bits = (bits << 8) | byte;
        for (count += 8; count >= 6; count -= 6) out += digits[(bits >> (count - 6)) & 63];
    }
    // The leftover bits become the high bits of the final digit, with zeros filled in below them.
    if (count > 0) out += digits[(bits << (6 - count)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

// Collects a bundle, renders it a second time with the report command and compares the two pages
// byte for byte. Then it checks the page against the parsed bundle and the planted counts. The
// pause looked for at the end runs from the last line of the first attempt, 16.393, to the start
// of the second, 21.500: 5.107 seconds, shown as 5.1.
TEST_P(ReportTest, ReportRendersThePageCollectWrote) {
    const std::string bundle = output.File("support.json");
    const std::string text = CollectBundle(bundle);
    const std::string collected = ReadFile(output.path() / "support.html");
    ASSERT_FALSE(collected.empty()) << "collect wrote no page";
    const DiagRun run = RunDiagCommand({"report", bundle, "--out", output.File("again.html")});
    ASSERT_EQ(0, run.code) << run.err;
    EXPECT_EQ(collected, ReadFile(output.path() / "again.html"));

    std::string error;
    const auto document = ParseJson(text, error);
    ASSERT_TRUE(document) << error;
    const JsonNode& docx = (*document)["hosts"][0];
    // Asserted rather than expected, since the counts below mean little if the bundle does not
    // hold the planted lines.
    ASSERT_EQ(kPlantedLines, docx["trace"]["lines"].items.size());
    EXPECT_EQ(kPlantedAttempts, docx["trace"]["attempts"].items.size());
    // The verdict is put through the writer's own escaping before the search, so the comparison
    // also holds when its text contains quotes or angle brackets.
    EXPECT_NE(std::string::npos, collected.find("<p class=\"verdict\">" +
                                                diag::EscapedHtml(docx["status"]["verdict"]["text"].text) + "</p>"));
    EXPECT_EQ(kPlantedLines, Occurrences(collected, "<rect class=\"bar\""));
    EXPECT_EQ(kPlantedAttempts, Occurrences(collected, "<div class=\"attempt-label\">"));
    // The second attempt follows a pause of five seconds, which is said, not drawn.
    EXPECT_NE(std::string::npos, collected.find("5.1 s later, at 2026-12-22T16:42:21.500Z")) << collected;
}

// One file that refers to nothing else, under a policy that allows only its
// own style, named by its hash.
TEST_P(ReportTest, ThePageNeedsNothingBesideIt) {
    // The returned text is not needed here; the page that collect writes next to the bundle is
    // what gets examined.
    CollectBundle(output.File("support.json"));
    const std::string page = ReadFile(output.path() / "support.html");
    ASSERT_FALSE(page.empty());
    for (const char* reference : {"<script", "src=", "href=", "url(", "@import", "http:", "https:", "file:"})
        EXPECT_EQ(0u, Occurrences(page, reference)) << reference;
    // The hash is computed anew from the text between the style tags. A browser compares it with
    // that exact text, so a single changed space in the style without a new hash would leave the
    // page unstyled.
    const std::string policy =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'sha256-" +
        Base64(diag::Sha256(StyleOf(page))) + "'; base-uri 'none'; form-action 'none'\">";
    const size_t at = page.find(policy);
    ASSERT_NE(std::string::npos, at) << page.substr(0, 400);
    // A policy in a meta element governs only what follows it, so it has to come before the style.
    EXPECT_LT(at, page.find("<style>"));
    // The policy names one hash, so a second style element with other content would be blocked.
    EXPECT_EQ(1u, Occurrences(page, "<style>"));
}

// Markup in every text of the bundle reaches the page as characters,
// whether the text stands in an element or was taken into a class.
void PrefixEveryText(JsonValue& value, const std::string& prefix, size_t& texts) {
    // Walks lists and objects to their leaves and changes strings alone; member names, numbers,
    // booleans and nulls stay as they are, so the bundle keeps its structure.
    if (value.is_string()) {
        value = prefix + value.get<std::string>();
        ++texts;
    } else if (value.is_structured()) {
        for (auto& item : value) PrefixEveryText(item, prefix, texts);
    }
}

TEST_P(ReportTest, EveryStoredTextIsEscaped) {
    diag::JsonReading reading = diag::ReadJson(CollectBundle(output.File("support.json")), 64);
    ASSERT_TRUE(reading.value) << reading.problem;
    // A copy takes the prefixes, which leaves reading.value with the original texts for the second
    // half of the test.
    JsonValue bundle = *reading.value;
    size_t texts = 0;
    // "kind" keeps its value because it identifies the bundle; every other top-level member is
    // prefixed all the way down.
    for (auto& [key, member] : bundle.items())
        if (key != "kind") PrefixEveryText(member, "<i class='x' title=\"y\">&amp;", texts);
    const std::string page = diag::RenderReportPage(bundle);
    // None of these may survive in raw form. Escaping turns the prefix's own "&amp;" into
    // "&amp;amp;", so text that already looks escaped is shown as it was stored instead of being
    // decoded.
    for (const char* raw : {"<i ", "class='x'", "title=\"y\"", "&amp;\""}) EXPECT_EQ(0u, Occurrences(page, raw)) << raw;
    // Each line's status, stage, code and detail at least.
    EXPECT_GE(Occurrences(page, "&lt;i class=&#39;x&#39; title=&quot;y&quot;&gt;&amp;amp;"), kPlantedLines * 4)
        << "texts in the bundle: " << texts;

    // A line break or a reordering mark in a detail is shown, not obeyed.
    JsonValue& line = (*reading.value)["hosts"][0]["trace"]["lines"][0];
    line["detail"] = "first\nsecond\u202Ethird";
    EXPECT_NE(
        std::string::npos,
        diag::RenderReportPage(*reading.value).find("<span class=\"detail\">first\\x0Asecond\\u202Ethird</span>"));
}

// Runs report four times against one bundle: with no page there, with a page in the way, with
// --force, and with the bundle as its own output. The order matters, since each run starts from
// the files the one before left behind.
TEST_P(ReportTest, WritesThePageBesideTheBundleAndKeepsWhatIsThere) {
    const std::string bundle = output.File("b.json");
    const std::string text = CollectBundle(bundle);
    const std::filesystem::path page = output.path() / "b.html";
    // collect has already written b.html; without removing it, the first run would be refused for
    // lack of --force.
    std::filesystem::remove(page);

    DiagRun first = RunDiagCommand({"report", bundle});
    ASSERT_EQ(0, first.code) << first.err;
    EXPECT_EQ("wrote the support report " + output.File("b.html") +
                  "\nOpen it in a browser; it needs no other file and fetches nothing.\n",
              first.out);
    const std::string written = ReadFile(page);
    EXPECT_NE(std::string::npos, written.find("<!DOCTYPE html>"));

    WriteFile(page, "keep me");
    DiagRun kept = RunDiagCommand({"report", bundle});
    EXPECT_EQ(1, kept.code);
    EXPECT_NE(std::string::npos, kept.err.find("b.html exists; give --force to replace it")) << kept.err;
    EXPECT_EQ("keep me", ReadFile(page));

    DiagRun forced = RunDiagCommand({"report", bundle, "--force", "--json"});
    ASSERT_EQ(0, forced.code) << forced.err;
    const JsonNode json = ParseOutput(forced);
    EXPECT_EQ("report", json["command"].text);
    // Compared as paths, not strings, so that a different separator in the output does not count
    // as a difference.
    EXPECT_EQ(std::filesystem::path(bundle), std::filesystem::path(json["bundle"].text));
    EXPECT_EQ(std::filesystem::path(output.File("b.html")), std::filesystem::path(json["page"].text));
    // The forced run has replaced "keep me" with the same bytes the first run wrote.
    EXPECT_EQ(written, ReadFile(page));

    // Even forced, the page never takes the bundle's place.
    DiagRun itself = RunDiagCommand({"report", bundle, "--out", bundle, "--force"});
    EXPECT_EQ(1, itself.code);
    EXPECT_NE(std::string::npos, itself.err.find("is the bundle itself")) << itself.err;
    // Comparing with the text collected at the start shows that the refused run left the bundle
    // unchanged.
    EXPECT_EQ(text, ReadFile(bundle));
}

// Whatever a file holds that is no bundle of ours, report says why and what
// to give instead, and writes nothing.
TEST_P(ReportTest, RefusesWhatIsNoBundleWithTheReason) {
    const std::string valid = CollectBundle(output.File("valid.json"));
    ASSERT_FALSE(valid.empty());
    // A correct "kind" member to build cases from, so that they get past the check of the kind and
    // fail at the later one they are meant for.
    const std::string kind = "\"kind\":\"" + diag::BundleKind() + "\"";
    struct Case {
        const char* label;
        std::string content;
        const char* says;
    };
    const Case cases[] = {
        {"an empty file", "", "is not valid JSON"},
        {"a bundle cut short", valid.substr(0, valid.size() / 2), "is not valid JSON"},
        {"more after the bundle", valid + "{}", "is not valid JSON"},
        {"a comment", "/* a bundle */" + valid, "is not valid JSON"},
        {"bytes that are no UTF-8", "{\"kind\":\"\xC3\x28\"}", "is not valid JSON"},
        {"a lone surrogate", R"({"kind":"\ud800"})", "is not valid JSON"},
        {"an array", "[]", "it is JSON, but no object"},
        {"another kind", R"({"kind":"other-bundle","formatVersion":1,"hosts":[],"machine":{}})", "its \"kind\" is not"},
        {"a newer format", "{" + kind + R"(,"formatVersion":2,"hosts":[],"machine":{}})", "\"formatVersion\" is not 1"},
        {"no host list", "{" + kind + R"(,"formatVersion":1,"hosts":{},"machine":{}})", "lacks the \"hosts\" list"},
        {"a member named twice", "{" + kind + "," + kind + R"(,"formatVersion":1,"hosts":[],"machine":{}})",
         "the member \"kind\" appears twice"},
        {"lists nested 100000 deep", std::string(100000, '[') + std::string(100000, ']'),
         "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All cases reuse one file name, so hostile.html must be absent after every one of them; a
        // page written for an earlier case would make the later checks fail too.
        WriteFile(output.path() / "hostile.json", c.content);
        const DiagRun run = RunDiagCommand({"report", output.File("hostile.json")});
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("give the .json file that `kestrane-diag collect` wrote")) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output.path() / "hostile.html"));
    }
}

TEST_P(ReportTest, RefusesAFileItCannotTake) {
    std::filesystem::create_directory(output.path() / "folder.json");
    WriteFile(output.path() / "huge.json", "");
    // Growing an empty file sets its size without writing the content from here. One byte above
    // the limit is the smallest size that has to be refused.
    std::filesystem::resize_file(output.path() / "huge.json", diag::kMaxBundleBytes + 1);
    struct Case {
        const char* file;
        std::string says;
    };
    // The sizes are written out as the user reads them, so a change to kMaxBundleBytes has to be
    // carried into this text: the limit is 16777216 and the file holds 16777217.
    const Case cases[] = {
        {"missing.json", "missing.json does not exist"},
        {"folder.json", "folder.json is not a regular file"},
        {"huge.json", "huge.json holds 16777217 bytes, more than a support bundle can (16777216)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const DiagRun run = RunDiagCommand({"report", output.File(c.file)});
        EXPECT_EQ(1, run.code);
        EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("; give the .json file")) << run.err;
    }
}

// The bars' geometry as the page writes it: x="..." and width="..." of each.
std::vector<std::pair<double, double>> Bars(const std::string& page) {
    std::vector<std::pair<double, double>> bars;
    // Matches unsigned plain decimals only. A bar with a negative number, an exponent or "nan" is
    // not returned, so callers should also check how many bars they get.
    const std::regex bar("<rect class=\"bar\" x=\"([0-9.]+)\" y=\"0\" width=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), bar); it != std::sregex_iterator(); ++it)
        bars.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return bars;
}

// The least the report command's checks ask for: kind, version, a machine object and a host list.
// The two empty members name their type, which bare braces would not settle.
JsonValue MinimalBundle() {
    return {{"kind", diag::BundleKind()},
            {"formatVersion", 1},
            {"machine", JsonValue::object()},
            {"hosts", JsonValue::array()}};
}

// A bundle from anywhere may hold any value in any place: each is shown or
// passed over, never trusted, and the page still has its every part.
TEST(ReportPage, ABundleOfAnyShapeIsRenderedWithoutTrustingIt) {
    JsonValue bundle = MinimalBundle();
    // Wrong types where the page looks for a list, an object or a boolean.
    bundle["machine"] = {{"causes", "no list"}, {"windows", 5}, {"dotNet", {{"release", "x"}, {"meetsMinimum", 1}}}};
    bundle["tool"] = {1, 2};
    // Seven lines that probe the time arithmetic: a negative step, both ends of the signed 64-bit
    // range, a double far beyond it and the largest unsigned value. The last two entries are not
    // objects at all.
    const JsonValue lines = JsonValue::parse(R"([
        {"status": "INFO", "stage": "managed_load_start", "millisecondsSincePrevious": -5},
        {"status": "ERROR", "millisecondsSincePrevious": 9223372036854775807},
        {"millisecondsSincePrevious": 1e300},
        {"millisecondsSincePrevious": -9223372036854775807},
        {"text": "a line in no format", "millisecondsSincePrevious": 18446744073709551615},
        5,
        null])");
    const JsonValue attempts = JsonValue::parse(R"([
        {"startLine": 0}, {"startLine": 2, "endLine": 1}, {"startLine": 99},
        {"startLine": 1, "endLine": 3, "totalMilliseconds": "long"},
        {"startLine": 2, "endLine": 4},
        {"startLine": 4},
        {"startLine": "5"}, {"startLine": 5, "endLine": 18446744073709551615}])");
    // Five hosts, none with a usable verdict text: three are not objects, one has a list as its
    // status, and the last has a list where the verdict's text belongs. That is the 5 counted
    // below.
    bundle["hosts"] = {7,
                       "text",
                       nullptr,
                       {{"host", {{"x", 1}}}, {"status", {1}}, {"trace", {{"lines", "none"}}}},
                       {{"host", "DOCX"},
                        {"status", {{"app", "Word"}, {"verdict", {{"text", {1}}}}, {"installation", {{"listed", 1}}}}},
                        {"trace", {{"lines", lines}, {"attempts", attempts}}}}};
    const std::string page = diag::RenderReportPage(bundle);

    for (const char* part : {"<section class=\"verdicts\">", "<section class=\"timelines\">",
                             "<section class=\"machine\">", "<section class=\"installation\">", "</html>\n"})
        EXPECT_EQ(1u, Occurrences(page, part)) << part;
    const auto bars = Bars(page);
    // Even the number and the null get a bar. Because Bars skips malformed numbers, this count is
    // also what catches a negative or non-finite position.
    EXPECT_EQ(lines.size(), bars.size());
    for (const auto& [x, width] : bars) {
        EXPECT_GE(x, 0);
        EXPECT_GE(width, diag::kNarrowestBar);
        // However large the recorded times are, and although narrow bars are widened to the
        // minimum, no bar may run past the end of the axis.
        EXPECT_LE(x + width, diag::kAxisUnits);
    }
    // Lines 1 to 3 and the unfinished one from line 4 are framed; the other six misfit.
    EXPECT_EQ(2u, Occurrences(page, "<div class=\"attempt-label\">"));
    EXPECT_NE(std::string::npos, page.find("lines 1 to 3, duration not recorded"));
    EXPECT_NE(std::string::npos, page.find("lines 4 to 7, unfinished"));
    EXPECT_NE(std::string::npos, page.find("6 activation attempts the bundle lists do not fit its lines"));
    EXPECT_NE(std::string::npos, page.find("<span class=\"detail\">a line in no format</span>"));
    EXPECT_NE(std::string::npos, page.find("the clock went back"));
    EXPECT_EQ(5u, Occurrences(page, "The bundle holds no verdict for this host."));
    EXPECT_NE(std::string::npos, page.find("Its files could not be listed: no reason given."));
}

// A list longer than collect ever writes shows its first part and says how
// much more the JSON holds, so that a page cannot grow without bound.
TEST(ReportPage, LongListsShowTheirStartAndSayWhatIsLeft) {
    JsonValue bundle = MinimalBundle();
    JsonValue lines = JsonValue::array();
    for (int i = 0; i < 1500; ++i) lines.push_back({{"status", "INFO"}, {"stage", "shim_ctor"}});
    JsonValue host = {{"host", "DOCX"}, {"trace", {{"lines", lines}, {"attempts", JsonValue::array()}}}};
    // Twelve copies of a host with 1500 lines exceed both limits at once. The messages expected
    // below imply limits of 10 hosts and 1000 lines, so they change along with those constants.
    for (int i = 0; i < 12; ++i) bundle["hosts"].push_back(host);
    const std::string page = diag::RenderReportPage(bundle);
    // Ten hosts of 1000 bars each, not the 18000 the bundle holds.
    EXPECT_EQ(diag::kMostHostsShown * diag::kMostItemsShown, Bars(page).size());
    EXPECT_EQ(diag::kMostHostsShown, Occurrences(page, "500 more trace lines are in the JSON bundle"));
    EXPECT_EQ(2u, Occurrences(page, "2 more hosts are in the JSON bundle")) << "in the verdicts and the timelines";
}

// The axis: a pause outside an attempt is cut out and said; inside one, the
// same time stays on the axis, since it is what the attempt took.
TEST(ReportTimeline, PausesOutsideAttemptsAreCutAndTheTimeOfAttemptsIsKept) {
    using diag::BreakBefore;
    using Gaps = std::vector<std::optional<int64_t>>;
    // Milliseconds from the previous line to this one; nullopt means no time is known. Without
    // attempts the axis is 10 + 10 = 20, as the 5000 is cut out. With the attempt around it, the
    // axis is 10 + 5000 + 10 = 5020. The missing, the negative and the zero gap add nothing in
    // either case.
    const Gaps gaps = {std::nullopt, 10, 5000, 10, std::nullopt, -300, 0};
    struct Case {
        const char* label;
        std::vector<diag::LineSpan> attempts;
        int64_t axisMs;
        std::vector<BreakBefore> breaks;
    };
    const Case cases[] = {
        {"no attempt",
         {},
         20,
         {BreakBefore::None, BreakBefore::None, BreakBefore::Pause, BreakBefore::None, BreakBefore::TimeMissing,
          BreakBefore::ClockBack, BreakBefore::None}},
        {"the pause inside an attempt",
         {{1, 3}},
         5020,
         {BreakBefore::None, BreakBefore::None, BreakBefore::None, BreakBefore::None, BreakBefore::TimeMissing,
          BreakBefore::ClockBack, BreakBefore::None}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const diag::PlacedTrace placed = diag::PlaceSteps(gaps, c.attempts);
        EXPECT_EQ(c.axisMs, placed.axisMs);
        ASSERT_EQ(gaps.size(), placed.steps.size());
        for (size_t i = 0; i < gaps.size(); ++i) EXPECT_EQ(c.breaks[i], placed.steps[i].breakBefore) << "line " << i;
        // The first step lasts 10 ms of the axis from its start, drawn no narrower than the narrowest bar.
        EXPECT_DOUBLE_EQ(0, placed.steps[0].x);
        // A step reaches to the start of the next one. 10 of 20 ms is half the axis; 10 of 5020 is
        // about 0.2 percent of it, where the minimum width may take over.
        EXPECT_DOUBLE_EQ(std::max(10 * diag::kAxisUnits / static_cast<double>(c.axisMs), diag::kNarrowestBar),
                         placed.steps[0].width);
    }
    // A pause that is cut from the axis still keeps its length for the label, and a clock that
    // went back reports the distance as a positive number: -300 becomes 300.
    EXPECT_EQ(5000, diag::PlaceSteps(gaps, {}).steps[2].gapMs);
    EXPECT_EQ(300, diag::PlaceSteps(gaps, {}).steps[5].gapMs);

    // Steps with no time between them all stand at the start, each still visible.
    for (const auto& step : diag::PlaceSteps({std::nullopt, 0, 0}, {}).steps) {
        // The axis has no length here, and dividing zero by zero would give NaN, which
        // EXPECT_DOUBLE_EQ does not accept.
        EXPECT_DOUBLE_EQ(0, step.x);
        EXPECT_DOUBLE_EQ(diag::kNarrowestBar, step.width);
    }
}

TEST(ReportJson, ReadsOnlyStrictBoundedJson) {
    // The two sides of the limit: 64 nested lists are read, 65 are refused.
    const std::string deepest = std::string(64, '[') + std::string(64, ']');
    const std::string deeper = std::string(65, '[') + std::string(65, ']');
    struct Case {
        std::string text;
        const char* problem;  // null when it is read
    };
    // Space around the document is allowed, a second document after it is not. The repeated "b"
    // stands in an inner object, so the check for duplicates has to reach below the top level.
    const Case cases[] = {
        {deepest, nullptr},
        {deeper, "values are nested deeper than 64 levels"},
        {" {\"a\": {\"b\": 1, \"c\": [true, null, \"x\"]}} \n", nullptr},
        {R"({"a": {"b": 1, "b": 2}})", "the member \"b\" appears twice in one object"},
        {R"({"a": 1} {"b": 2})", "syntax error"},
        {R"({"a": NaN})", "syntax error"},
        {"", "syntax error"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, so the deeply nested texts do not flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        const diag::JsonReading reading = diag::ReadJson(c.text, 64);
        if (c.problem == nullptr) {
            EXPECT_TRUE(reading.value) << reading.problem;
        } else {
            // A refused text yields no value at all, not the part read before the problem.
            EXPECT_FALSE(reading.value);
            EXPECT_NE(std::string::npos, reading.problem.find(c.problem)) << reading.problem;
        }
    }
}

}  // namespace

}  // namespace kestrane
