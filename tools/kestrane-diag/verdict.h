#pragma once
// Where loading stopped, in one line, from the latest traced step.

#include <string>

namespace diag {

struct Verdict {
    const char* state;  // "not_traced", "failed", "loaded", "stopped_after", "shut_down"
    std::string text;
};

// `stage` and `status` of the latest step ("" when none is recorded).
Verdict JudgeLatestStep(const std::string& stage, const std::string& status, bool switchOn, const std::string& hostTag);

}  // namespace diag
