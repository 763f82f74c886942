// The behaviour a test picked, read from the environment on every call so a
// test can change it between calls and a child process inherits it.

#include <cwchar>
#include <vector>

#include "tests/clr_standin/mscoree/standin.h"

namespace kestrane::standin {
namespace {

// Reads a test's instructions from environment variables and turns them into a scenario, result
// codes and texts. The public functions fetch their variable through Environment on each call and
// cache nothing; ParseCode and Unescape decode what was found. A missing setting yields a default,
// while an unreadable code or unknown scenario is also journalled through Fault.
struct ScenarioName {
    Scenario scenario;
    const wchar_t* name;
};

// Built from the same macro list as the Scenario enum, so an entry added there gains its value and
// its name together.
const ScenarioName kScenarioNames[] = {
#define KESTRANE_STANDIN_NAME(id, text) {Scenario::id, L"" text},
    KESTRANE_STANDIN_SCENARIOS(KESTRANE_STANDIN_NAME)
#undef KESTRANE_STANDIN_NAME
};

// "\0" in a test's text stands for a NUL, which an environment block cannot hold.
std::wstring Unescape(const std::wstring& text) {
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by anything but 0, or at the very end, is kept as it stands. The
        // four characters a\0b become three: a, NUL, b.
        if (text[i] == L'\\' && i + 1 < text.size() && text[i + 1] == L'0') {
            result.push_back(L'\0');
            ++i;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

// Reads hexadecimal, with or without 0x: "80004005" gives E_FAIL. Empty text or trailing
// characters are refused and leave `code` untouched, which ScenarioCode relies on to keep its
// fallback.
bool ParseCode(const std::wstring& text, HRESULT& code) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != L'\0') return false;
    code = static_cast<HRESULT>(value);
    return true;
}

}  // namespace

std::wstring Environment(const wchar_t* name) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        // An unset variable and an empty one both end here, so callers cannot tell them apart.
        if (length == 0) return {};
        // On success the length excludes the terminator; when the buffer is too small it is the
        // size needed with it, hence never below the buffer's size. The loop asks again because
        // the value may have grown in the meantime.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

Scenario CurrentScenario() {
    const std::wstring name = Environment(KESTRANE_STANDIN_SCENARIO_VARIABLE);
    if (name.empty()) return Scenario::Success;
    for (const ScenarioName& known : kScenarioNames) {
        if (name == known.name) return known.scenario;
    }
    // A misspelt name would otherwise look like a passing Success run, so it leaves a fault line.
    Fault("unknown scenario " + Quoted(name.c_str()));
    return Scenario::Success;
}

HRESULT ScenarioCode(HRESULT fallback) {
    HRESULT code = fallback;
    const std::wstring text = Environment(KESTRANE_STANDIN_CODE_VARIABLE);
    if (!text.empty() && !ParseCode(text, code)) Fault("unreadable scenario code " + Quoted(text.c_str()));
    return code;
}

std::wstring ScenarioText(const wchar_t* fallback) {
    const std::wstring text = Environment(KESTRANE_STANDIN_TEXT_VARIABLE);
    return text.empty() ? std::wstring(fallback) : Unescape(text);
}

// The variable holds entries of the form method=code, separated by commas. With "A=80004005,B=1"
// and method "B", the first entry does not match, `start` moves to 11 and the result is 1. The
// first entry naming the method decides, even if its code is unreadable; entries without "=" are
// skipped.
bool ScriptedResult(const char* method, HRESULT& result) {
    const std::wstring results = Environment(KESTRANE_STANDIN_RESULTS_VARIABLE);
    size_t start = 0;
    while (start < results.size()) {
        size_t end = results.find(L',', start);
        // The last entry has no comma after it and runs to the end of the text.
        if (end == std::wstring::npos) end = results.size();
        const std::wstring entry = results.substr(start, end - start);
        const size_t equals = entry.find(L'=');
        if (equals != std::wstring::npos && Utf8(entry.substr(0, equals)) == method) {
            if (ParseCode(entry.substr(equals + 1), result)) return true;
            Fault("unreadable scripted result " + Quoted(entry.c_str()));
            return false;
        }
        start = end + 1;
    }
    return false;
}

std::wstring RibbonXml() {
    const std::wstring xml = Environment(KESTRANE_STANDIN_RIBBON_VARIABLE);
    // Without a text from the test, an empty but well-formed customUI element is returned.
    if (xml.empty()) return L"<customUI xmlns=\"http://schemas.microsoft.com/office/2009/07/customui\"/>";
    return Unescape(xml);
}

}  // namespace kestrane::standin
