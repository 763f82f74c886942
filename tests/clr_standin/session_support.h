#pragma once
// Tests that run the module in a process of their own (tests/clr_standin/session.cpp).

#include <string>
#include <vector>

#include "tests/clr_standin/standin_support.h"

namespace kestrane {

// The session program as built.
std::wstring SessionPath();

struct SessionOutput {
    bool finished = false;
    DWORD exitCode = 0;
    std::vector<std::string> lines;
};

// A module copy with a stand-in assembly for Word beside it, diagnostics on
// and a fresh journal, for sessions in other processes.
class SessionTest : public TracedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    const ModuleCopy& copy() const { return *copy_; }
    const Journal& journal() const { return *journal_; }
    const std::wstring& Scratch() const { return scratch_; }
    // Runs `program` (the session program unless given) with `arguments`,
    // each quoted, from `currentFolder`.
    SessionOutput RunSession(const std::vector<std::wstring>& arguments, const std::wstring& currentFolder = L"",
                             const std::wstring& program = L"") const;

private:
    std::wstring scratch_;
    std::unique_ptr<ModuleCopy> copy_;
    std::unique_ptr<Journal> journal_;
};

}  // namespace kestrane
