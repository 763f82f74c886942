#pragma once
// Where loading stopped, in one line, from the latest traced step; and the
// causes outside the trace that stop Office from loading the add-in.

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace kestrane::diag {

struct Verdict {
    std::string state;  // "not_traced", "failed", "loaded", "stopped_after", "shut_down", or a cause's id
    std::string text;
};

// `stage` and `status` of the latest step ("" when none is recorded).
Verdict JudgeLatestStep(const std::string& stage, const std::string& status, bool switchOn, const std::string& hostTag);

// One finding: what it is, in one sentence, and what to do about it.
struct Cause {
    std::string id;        // "disabled_items", "load_behavior_stopped", ...
    std::string severity;  // "blocking": Office will not load or run the add-in; "warning"; "info"
    std::string text;
    std::string remedy;  // "" when there is nothing to do
};

// The latest traced step, as far as the verdict needs it.
struct LatestStep {
    std::optional<HRESULT> code;
    std::string nextStep;                    // the step's SuggestedNextStep; "" for none
    std::vector<std::string> fittingCauses;  // the ids of the causes that can lead to it, when it failed
};

// The verdict with the causes taken in, the host's then the machine's. A
// failed step stays the verdict (it is where loading stopped); it names as
// the likely reason only a blocking cause that fits the failure, and else
// the step's own next step. Otherwise the first blocking cause is the
// verdict, since Office will not load the add-in whatever the trace last
// showed.
Verdict CombineVerdict(const Verdict& trace, const LatestStep& step, const std::vector<Cause>& hostCauses,
                       const std::vector<Cause>& machineCauses);

}  // namespace kestrane::diag
