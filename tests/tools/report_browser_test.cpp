// The report page in a real browser: Debian's headless Chromium renders it,
// and the inspector page beside this file reads the DOM it made. The page of
// a collected bundle shows a bar for every trace line and the verdict the
// JSON holds; a hostile bundle runs no script, loads nothing and keeps the
// page's layout; neither leaves a message on the console. Skipped where
// Chromium is not installed.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "diagnostics/trace_step.h"
#include "tests/tools/report_fixture.h"
#include "tools/kestrane-diag/cli/json_input.h"
#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane {

namespace {

using diag::JsonValue;

// Chromium on PATH, as Debian's package installs it.
std::string FindChromium() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string program = folder + "/chromium";
        if (!folder.empty() && access(program.c_str(), X_OK) == 0) return program;
    }
    return "";
}

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string FileUrl(const std::filesystem::path& file) {
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(file).string()) {
        if (std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            url += escape;
        }
    }
    return url;
}

struct BrowserRun {
    int status = -1;
    std::string dom;
    std::vector<std::string> console;  // what the pages wrote there, errors and policy violations included
};

class ReportInBrowserTest : public DiagTest {
protected:
    ScratchFolder install;
    ScratchFolder output;
    std::string chromium = FindChromium();

    void SetUp() override {
        DiagTest::SetUp();
        if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup --tests installs it)";
        PlantFailingWordStart(install);
    }

    // Chromium with `arguments`, bounded: a browser that hangs is killed.
    BrowserRun Chromium(const std::string& arguments) {
        const std::filesystem::path dom = output.path() / "dom.html", log = output.path() / "console.log";
        const std::string command = "timeout -k 5 120 " + Quoted(chromium) +
                                    " --headless --no-sandbox --disable-gpu --no-first-run"
                                    " --disable-background-networking --disable-component-update"
                                    " --enable-logging=stderr --v=0 --user-data-dir=" +
                                    Quoted((output.path() / "profile").string()) + " " + arguments + " >" +
                                    Quoted(dom.string()) + " 2>" + Quoted(log.string());
        BrowserRun run;
        run.status = std::system(command.c_str());
        run.dom = ReadFile(dom);
        std::stringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);)
            if (line.find(":CONSOLE") != std::string::npos) run.console.push_back(line);
        return run;
    }

    // What the inspector found in `page`, as the DOM Chromium dumped holds it.
    JsonNode Inspect(const std::filesystem::path& page) {
        const BrowserRun run = Chromium("--allow-file-access-from-files --dump-dom " +
                                        Quoted(FileUrl(KESTRANE_REPORT_INSPECTOR) + "?page=" + FileUrl(page)));
        EXPECT_EQ(0, run.status) << run.dom;
        for (const auto& line : run.console) ADD_FAILURE() << "the console shows: " << line;
        const std::string open = "<pre id=\"facts\">";
        const size_t start = run.dom.find(open), end = run.dom.find("</pre>");
        if (start == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << "no facts in the DOM:\n" << run.dom;
            return {};
        }
        std::string error;
        auto facts = ParseJson(run.dom.substr(start + open.size(), end - start - open.size()), error);
        if (!facts) ADD_FAILURE() << error << "\n" << run.dom;
        return facts.value_or(JsonNode{});
    }

    // A picture of the page for people to look at, never compared.
    void KeepScreenshot(const std::filesystem::path& page, const char* name) {
        std::error_code error;
        std::filesystem::create_directories(KESTRANE_TEST_RESULTS_DIR, error);
        const std::filesystem::path picture = std::filesystem::path(KESTRANE_TEST_RESULTS_DIR) / name;
        const BrowserRun run =
            Chromium("--window-size=1280,2400 --screenshot=" + Quoted(picture.string()) + " " + Quoted(FileUrl(page)));
        EXPECT_EQ(0, run.status);
        for (const auto& line : run.console) ADD_FAILURE() << "the console shows: " << line;
        EXPECT_TRUE(std::filesystem::file_size(picture, error) > 0) << picture;
    }

    // What every page of ours is made of, whatever its bundle holds.
    static void ExpectOnlyItsOwnParts(const JsonNode& facts) {
        EXPECT_TRUE(facts["ran"].IsNull()) << "a script ran: " << facts["ran"].text;
        for (const char* tag : {"script", "img", "iframe", "frame", "object", "embed", "link", "base", "a", "form",
                                "input", "video", "audio"})
            EXPECT_EQ(0, facts["elements"][tag].number) << tag;
        EXPECT_EQ(1, facts["elements"]["style"].number);
        EXPECT_EQ(3, facts["elements"]["meta"].number) << "the character set, the policy and the viewport";
        EXPECT_EQ(0, facts["eventHandlers"].number);
        EXPECT_EQ(0, facts["references"].number);
        EXPECT_EQ(0, facts["styleAttributes"].number);
        std::vector<std::string> parts;
        for (const auto& part : facts["parts"].items) parts.push_back(part.text);
        EXPECT_EQ((std::vector<std::string>{"header", "section.verdicts", "section.timelines", "section.machine",
                                            "section.installation", "footer"}),
                  parts);
        EXPECT_EQ("600", facts["verdictWeight"].text) << "the page's own style did not apply";
        EXPECT_LE(facts["overflow"].number, 0) << "the page is wider than the window";
    }

    // The page shows for each host the bundle's verdict and a bar for each
    // trace line, and frames each activation attempt.
    static void ExpectTheBundle(const JsonNode& facts, const JsonNode& bundle) {
        const auto& hosts = bundle["hosts"].items;
        ASSERT_EQ(hosts.size(), facts["verdicts"].items.size());
        ASSERT_EQ(hosts.size(), facts["timelines"].items.size());
        for (size_t i = 0; i < hosts.size(); ++i) {
            SCOPED_TRACE(hosts[i]["host"].text);
            EXPECT_EQ(hosts[i]["status"]["verdict"]["text"].text, facts["verdicts"][i].text);
            const JsonNode& timeline = facts["timelines"][i];
            const JsonNode& trace = hosts[i]["trace"];
            EXPECT_EQ(static_cast<double>(trace["lines"].items.size()), timeline["bars"].number);
            EXPECT_EQ(static_cast<double>(trace["attempts"].items.size()), timeline["attempts"].number);
            EXPECT_TRUE(timeline["barsWithinTracks"].flag);
            ASSERT_EQ(trace["lines"].items.size(), timeline["details"].items.size());
            for (size_t j = 0; j < trace["lines"].items.size(); ++j)
                EXPECT_EQ(trace["lines"][j]["detail"].text, timeline["details"][j].text) << "line " << j + 1;
        }
    }
};
INSTANTIATE_TEST_SUITE_P(Registry, ReportInBrowserTest, ::testing::Values(Backend::Registry), BackendName);

TEST_P(ReportInBrowserTest, TheCollectedPageShowsWhatTheBundleHolds) {
    const std::string text = CollectBundle(output.File("support.json"));
    std::string error;
    const auto bundle = ParseJson(text, error);
    ASSERT_TRUE(bundle) << error;
    ASSERT_EQ(kPlantedLines, (*bundle)["hosts"][0]["trace"]["lines"].items.size());
    const JsonNode facts = Inspect(output.path() / "support.html");
    ExpectOnlyItsOwnParts(facts);
    ExpectTheBundle(facts, *bundle);
    KeepScreenshot(output.path() / "support.html", "report-fixture.png");
}

// Markup of every kind a text could smuggle in, each marking the page if
// it ran; none of them may contain the trace's " :: " or a line break.
const char* const kHostileTexts[] = {
    "<script>document.documentElement.dataset.ran='script'</script>",
    "<img src=x onerror=\"document.documentElement.dataset.ran='img'\">",
    "\"><svg onload=\"document.documentElement.dataset.ran='svg'\"><rect class='bar'/></svg>",
    "</span></div></section><style>body{display:none}</style><section class='verdicts'>",
    "<a href=\"javascript:document.documentElement.dataset.ran='link'\">click</a>",
    "<iframe src=\"https://example.com/\"></iframe><link rel=stylesheet href=\"https://example.com/x.css\">",
    "<meta http-equiv=\"refresh\" content=\"0;url=https://example.com/\"><base href=\"https://example.com/\">",
    "<!-- ]]> <![CDATA[ &amp; &lt;b&gt; &#x3c;script&#x3e;",
};

// A bundle from anywhere: the collected one, with the trace of an add-in
// retried 40 times, hostile texts in every detail and a line as long as a
// line may be, and the verdict, a cause and a file name hostile too.
JsonValue HostileBundle(const std::string& collected) {
    diag::JsonReading reading = diag::ReadJson(collected, 64);
    EXPECT_TRUE(reading.value) << reading.problem;
    JsonValue bundle = reading.value.value_or(JsonValue::object());
    std::vector<diag::TraceLine> lines;
    int64_t ms = 0;
    auto add = [&](const WChar* stage, const WChar* status, const std::string& detail, HRESULT hr) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-22T%02d:%02d:%02d.%03dZ", static_cast<int>(ms / 3'600'000 % 24),
                      static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        lines.push_back(diag::ParseTraceLine(BuildTraceLine(FromUtf8(stamp), stage, status, FromUtf8(detail), hr)));
    };
    add(WIDE("dll_get_class_object"), WIDE("INFO"), kHostileTexts[0], S_OK);
    add(WIDE("<b>stage</b>"), WIDE("\"><script>x</script>"), kHostileTexts[1], S_OK);
    add(WIDE("shim_ctor"), WIDE("INFO"), std::string(5000, 'W'), S_OK);
    for (int attempt = 0; attempt < 40; ++attempt) {
        ms += 3000;
        add(WIDE("managed_load_start"), WIDE("INFO"), kHostileTexts[attempt % std::size(kHostileTexts)], S_OK);
        ms += 25 + attempt;
        add(WIDE("managed_load_exception"), WIDE("ERROR"), kHostileTexts[(attempt + 3) % std::size(kHostileTexts)],
            static_cast<HRESULT>(0x80131040));
    }
    JsonValue& docx = bundle["hosts"][0];
    docx["trace"] = JsonValue::parse(diag::DumpJson(diag::TraceJson(lines)));
    docx["status"]["verdict"]["text"] = kHostileTexts[0];
    docx["status"]["causes"].push_back(
        {{"id", "x"}, {"severity", kHostileTexts[3]}, {"text", kHostileTexts[1]}, {"remedy", kHostileTexts[2]}});
    docx["status"]["installation"]["files"][0]["name"] = kHostileTexts[5];
    bundle["machine"]["operatingSystem"] = kHostileTexts[6];
    return bundle;
}

TEST_P(ReportInBrowserTest, AHostileBundleRunsNothingAndKeepsThePagesLayout) {
    const JsonValue hostile = HostileBundle(CollectBundle(output.File("support.json")));
    const std::string text = hostile.dump();
    WriteFile(output.path() / "hostile.json", text);
    const DiagRun run = RunDiagCommand({"report", output.File("hostile.json")});
    ASSERT_EQ(0, run.code) << run.err;
    std::string error;
    const auto bundle = ParseJson(text, error);
    ASSERT_TRUE(bundle) << error;
    ASSERT_EQ(83u, (*bundle)["hosts"][0]["trace"]["lines"].items.size());
    ASSERT_EQ(40u, (*bundle)["hosts"][0]["trace"]["attempts"].items.size());

    const JsonNode facts = Inspect(output.path() / "hostile.html");
    ExpectOnlyItsOwnParts(facts);
    ExpectTheBundle(facts, *bundle);
    KeepScreenshot(output.path() / "hostile.html", "report-hostile.png");

    // The same texts as markup, in a page of no policy: the inspector sees them run.
    std::string bare = "<!DOCTYPE html><html><body><p class=\"verdict\">";
    for (const char* hostileText : kHostileTexts) bare += hostileText;
    WriteFile(output.path() / "bare.html", bare + "</p></body></html>");
    const BrowserRun control =
        Chromium("--allow-file-access-from-files --dump-dom " +
                 Quoted(FileUrl(KESTRANE_REPORT_INSPECTOR) + "?page=" + FileUrl(output.path() / "bare.html")));
    EXPECT_NE(std::string::npos, control.dom.find("\"ran\":\"")) << "the probe would not see a script run";
}

}  // namespace

}  // namespace kestrane
