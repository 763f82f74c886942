#include "tests/clr_standin/session_support.h"

#ifndef KESTRANE_STANDIN_SESSION_BUILD_PATH
#error "KESTRANE_STANDIN_SESSION_BUILD_PATH must name the built session program"
#endif

namespace kestrane {

std::wstring SessionPath() { return WindowsPath(KESTRANE_STANDIN_SESSION_BUILD_PATH); }

void SessionTest::SetUp() {
    TracedTest::SetUp();
    scratch_ = ScratchFolder(CurrentTestName());
    copy_ = std::make_unique<ModuleCopy>(CurrentTestName());
    journal_ = std::make_unique<Journal>(scratch_);
    WriteStandinAssembly(copy_->AssemblyPath(kWord), {"KestraneDOCX.Connect"});
}

void SessionTest::TearDown() {
    journal_.reset();
    copy_.reset();
    RemoveFolder(scratch_);
    TracedTest::TearDown();
}

SessionOutput SessionTest::RunSession(const std::vector<std::wstring>& arguments, const std::wstring& currentFolder,
                                      const std::wstring& program) const {
    std::wstring commandLine = L"\"" + (program.empty() ? SessionPath() : program) + L"\"";
    for (const std::wstring& argument : arguments) commandLine += L" \"" + argument + L"\"";
    const ProcessResult run = RunProcess(commandLine, currentFolder);
    SessionOutput output;
    output.finished = run.finished;
    output.exitCode = run.exitCode;
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        if (end == std::string::npos) end = run.output.size();
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) output.lines.push_back(line);
        start = end + 1;
    }
    return output;
}

}  // namespace kestrane
