#include "tools/kestrane-diag/status/evidence.h"

#include <cstdint>

#include "tools/kestrane-diag/trace/trace_lines.h"

namespace kestrane::diag {
namespace {

// A failure and the causes it may come from. A stage of none fits the code
// at any stage, a code of none any code at that stage.
struct FailureFit {
    std::optional<TraceStage> stage;
    std::optional<uint32_t> code;
    const char* causes[2];
};

constexpr FailureFit kFits[] = {
    // CLR_E_SHIM_RUNTIMELOAD: no runtime of the version asked for could be started.
    {std::nullopt, 0x80131700, {"dotnet_missing", "dotnet_too_old"}},
    // COR_E_NEWER_RUNTIME: the assembly was built for a newer runtime.
    {std::nullopt, 0x8013101B, {"dotnet_too_old", nullptr}},
    // COR_E_NOTSUPPORTED: what the Framework raises for an assembly from the Internet zone.
    {std::nullopt, 0x80131515, {"mark_of_the_web", nullptr}},
    // ERROR_BAD_FORMAT as an HRESULT, and ERROR_BAD_EXE_FORMAT: a file of the other bitness, or a damaged one.
    {std::nullopt, 0x8007000B, {"bitness_mismatch", nullptr}},
    {std::nullopt, 0x800700C1, {"bitness_mismatch", nullptr}},
    // FUSION_E_REF_DEF_MISMATCH: a dependency of another version than the one referenced.
    {std::nullopt, 0x80131040, {"versions_differ", nullptr}},
};

bool Fits(const FailureFit& fit, std::optional<TraceStage> stage, std::optional<HRESULT> code) {
    if (fit.stage && fit.stage != stage) return false;
    return !fit.code || (code && *fit.code == static_cast<uint32_t>(*code));
}

}  // namespace

std::vector<std::string> CausesThatFit(std::optional<TraceStage> stage, std::optional<HRESULT> code) {
    std::vector<std::string> ids;
    for (const FailureFit& fit : kFits) {
        if (!Fits(fit, stage, code)) continue;
        for (const char* id : fit.causes)
            if (id != nullptr) ids.push_back(id);
    }
    return ids;
}

bool ActivationSucceeded(const AddinSpec& host) {
    const RecentTrace trace = ReadRecentTrace(host);
    if (!trace.Read()) return false;
    std::vector<TraceLine> lines;
    for (const auto& text : trace.lines) lines.push_back(ParseTraceLine(text));
    const std::vector<ActivationAttempt> attempts = FindActivationAttempts(lines);
    if (attempts.empty() || !attempts.back().endLine) return false;
    const TraceLine& end = lines[*attempts.back().endLine];
    return FromUtf8(end.stage) == StageName(TraceStage::ManagedLoadComplete) &&
           end.status == ToUtf8(StatusText(TraceStatus::Success));
}

}  // namespace kestrane::diag
