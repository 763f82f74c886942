// Ribbon clicks from the system's script host (cscript of this process's
// bitness), with the add-in created by its ProgId: what JScript and VBScript
// marshal reaches the Connect unchanged, the Connect's result reaches the
// script, and its exception reaches the script's error object.

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/clr_standin/session_support.h"

namespace kestrane {

namespace {

// A journal value with its pointers blanked, for values made in another process.
std::string WithoutPointers(const std::string& value) {
    return std::regex_replace(value, std::regex("@[0-9A-F]{8,16}"), "@*");
}

struct ScriptClick {
    const char* name;
    const char* script;  // set by the build
    // The flags and arguments each engine marshals for Describe("text", 42, WScript), last first.
    const char* describeFlags;
    std::vector<std::pair<std::string, std::string>> describeArguments;
    const char* failFlags;
};

const ScriptClick kScriptClicks[] = {
    {"JScript",
     KESTRANE_CLICK_JS,
     "0x00000003",
     {{"arg0", "VT_DISPATCH:@*(Name=\"Windows Script Host\")"}, {"arg1", "VT_I4:42"}, {"arg2", "VT_BSTR:@*\"text\""}},
     "0x00000001"},
    {"VBScript",
     KESTRANE_CLICK_VBS,
     "0x00000003",
     {{"arg0", "VT_DISPATCH:@*(Name=\"Windows Script Host\")"}, {"arg1", "VT_I2:42"}, {"arg2", "VT_BSTR:@*\"text\""}},
     "0x00000001"},
};

void PrintTo(const ScriptClick& click, std::ostream* out) { *out << click.name; }

class ScriptClickTest : public SessionTest, public ::testing::WithParamInterface<ScriptClick> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        registration_ = std::make_unique<ClassRegistration>(copy().ModulePath());
    }
    void TearDown() override {
        registration_.reset();
        SessionTest::TearDown();
    }

private:
    std::unique_ptr<ClassRegistration> registration_;
};

TEST_P(ScriptClickTest, ArgumentsResultAndExceptionCrossUnchanged) {
    const ScriptClick& click = GetParam();
    wchar_t systemFolder[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemDirectoryW(systemFolder, MAX_PATH));
    const ProcessResult run = RunProcess(L"\"" + std::wstring(systemFolder) + L"\\cscript.exe\" //nologo \"" +
                                         WindowsPath(click.script) + L"\" " + kWord.progId);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_EQ(
        "result text|42|Windows Script Host\r\nerror 80041234 " + Narrow(KESTRANE_STANDIN_FAIL_DESCRIPTION) + "\r\n",
        run.output);

    std::vector<JournalLine> invokes, names;
    for (const JournalLine& line : journal().From("connect")) {
        if (line.call == "dispatch.Invoke") invokes.push_back(line);
        if (line.call == "dispatch.GetIDsOfNames") names.push_back(line);
    }
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ("@*[\"Describe\"]", WithoutPointers(names[0].Field("names")));
    EXPECT_EQ("@*[\"Fail\"]", WithoutPointers(names[1].Field("names")));
    ASSERT_EQ(2u, invokes.size());
    const JournalLine& describe = invokes[0];
    EXPECT_EQ(std::to_string(kDescribeId), describe.Field("dispid"));
    EXPECT_EQ(click.describeFlags, describe.Field("flags"));
    EXPECT_EQ("3", describe.Field("args"));
    EXPECT_EQ("0", describe.Field("named"));
    for (const auto& [key, value] : click.describeArguments) EXPECT_EQ(value, WithoutPointers(describe.Field(key)));
    EXPECT_EQ("0x00000000", describe.result);
    EXPECT_EQ("VT_BSTR:@*\"text|42|Windows Script Host\"", WithoutPointers(describe.Field("out.result")));
    const JournalLine& fail = invokes[1];
    EXPECT_EQ(std::to_string(kFailId), fail.Field("dispid"));
    EXPECT_EQ(click.failFlags, fail.Field("flags"));
    EXPECT_EQ("VT_BSTR:@*\"boom\"", WithoutPointers(fail.Field("arg0")));
    EXPECT_EQ("0x80020009", fail.result);
    EXPECT_NE("@null", fail.Field("excepinfo")) << "the engine asked for the exception";

    // The script's end releases the add-in; the shim then lets go of everything.
    const std::vector<std::string> calls = journal().Calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ((std::vector<std::string>{"connect ribbon.Release", "connect extensibility.Release",
                                        "connect dispatch.Release", "connect unknown.Release", "helper ReleaseHandle",
                                        "clr ICLRRuntimeHost.ExecuteInDefaultAppDomain"}),
              std::vector<std::string>(calls.end() - 6, calls.end()));
    for (const JournalLine& fault : journal().From("fault")) ADD_FAILURE() << fault.text;

    const std::vector<Step> steps = TraceSteps(kWord);
    ASSERT_FALSE(steps.empty());
    const Step& last = steps.back();
    EXPECT_EQ(std::wstring(L"ERROR"), last.status);
    EXPECT_EQ(std::wstring(L"idispatch_invoke"), last.stage);
    EXPECT_EQ(L"Invoke dispid=2 flags=0x000" + std::wstring(1, static_cast<wchar_t>(click.failFlags[9])) +
                  L" :: " KESTRANE_STANDIN_FAIL_DESCRIPTION,
              last.detail);
    EXPECT_EQ(Hex(DISP_E_EXCEPTION), Hex(last.hr));
    EXPECT_EQ(std::wstring(ExpectedBitness()), TraceValue(kWord, L"ProcessBitness"))
        << "the script host of the other bitness ran";
}

INSTANTIATE_TEST_SUITE_P(Standin, ScriptClickTest, ::testing::ValuesIn(kScriptClicks),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

}  // namespace kestrane
