#include "diagnostics/trace_step.h"

#include <string>

#include "diagnostics/diagnostics_switch.h"
#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_text.h"
#include "platform/module.h"
#include "platform/named_mutex.h"
#include "platform/unique_hkey.h"

namespace kestrane {

namespace {
// How long a step waits for another process (a second Word, say) to finish
// rewriting the same history. Office must not wait on diagnostics: after
// this the step keeps its snapshot and drops its line.
constexpr DWORD kHistoryWaitMilliseconds = 200;

const WChar* OrEmpty(const WChar* text) { return text == nullptr ? WIDE("") : text; }

// Stands for a NUL inside a history line, where REG_MULTI_SZ would split the
// line and an empty piece would end the list for every later reader, and in
// "LastDetail", where every reader would stop at it.
constexpr WChar kNulStandIn = 0x2400;

void ReplaceNuls(WString& text) {
    for (WChar& c : text)
        if (c == 0) c = kNulStandIn;
}
}  // namespace

WString CutToFit(WStringView text, size_t maxChars) {
    if (text.size() <= maxChars) return WString(text);
    const WString marker = WidenAscii(" ... [cut: " + std::to_string(text.size()) + " characters in all]");
    if (maxChars <= marker.size()) return WString(text.substr(0, maxChars));
    size_t kept = maxChars - marker.size();
    if (kept > 0 && IsHighSurrogate(text[kept - 1])) --kept;
    return WString(text.substr(0, kept)) + marker;
}

WString BuildTraceLine(WStringView timestamp, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr) {
    WString line(timestamp);
    line += WIDE(" [");
    line += OrEmpty(status);
    line += WIDE("] ");
    line += OrEmpty(stage);
    const WString ending = WIDE(" :: ") + HResultToString(hr);
    if (!detail.empty()) {
        line += WIDE(" :: ");
        const size_t fixed = line.size() + ending.size();
        line += CutToFit(detail, fixed < kTraceLineMaxChars ? kTraceLineMaxChars - fixed : 0);
    }
    line += ending;
    ReplaceNuls(line);
    return line;
}

void TraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr,
               const WChar* nextStep) noexcept {
    try {
        if (!IsRegistryDiagnosticsEnabled(spec)) return;
    } catch (...) {
        return;  // out of memory for the key path: the step is dropped
    }
    WriteTraceStep(spec, stage, status, detail, hr, nextStep);
}

bool WriteTraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail, HRESULT hr,
                    const WChar* nextStep) noexcept {
    try {
        // One instant for the snapshot and the line.
        const WString now = UtcNowString();
        WString line;
        {
            UniqueHKey key;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.put(),
                                nullptr) != ERROR_SUCCESS)
                return false;
            using namespace trace_value;
            WriteString(key.get(), kLastStage, OrEmpty(stage));
            WriteString(key.get(), kLastStatus, OrEmpty(status));
            WString lastDetail = CutToFit(detail, kLastDetailMaxChars);
            ReplaceNuls(lastDetail);
            WriteString(key.get(), kLastDetail, lastDetail);
            WriteString(key.get(), kLastHResult, HResultToString(hr));
            WriteString(key.get(), kSuggestedNextStep, OrEmpty(nextStep));
            const WString modulePath = GetModulePath();
            WriteString(key.get(), kNativeShimModulePath, modulePath);
            WriteString(key.get(), kExpectedManagedAssemblyPath,
                        AssemblyPathIn(DirectoryOrWholePath(modulePath), spec));
            WriteString(key.get(), kManagedTypeName, spec.managedTypeName);
            WriteString(key.get(), kProcessBitness, ProcessBitness());
            WriteString(key.get(), kLastWriteUtc, now);
            line = BuildTraceLine(now, stage, status, detail, hr);
        }
        return AppendTrace(spec, line, now);
    } catch (...) {
        // Out of memory while building texts: the step is dropped, the caller goes on.
        return false;
    }
}

bool AppendTrace(const AddinSpec& spec, const WString& line, const WString& writeUtc) {
    if (!IsRegistryDiagnosticsEnabled(spec)) return false;
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    using namespace trace_value;
    WriteString(key.get(), kLastWriteUtc, writeUtc);
    WriteString(key.get(), kHostTag, spec.hostTag);
    WriteString(key.get(), kProgId, spec.progId);

    // The read and the rewrite are one step for every process tracing this
    // host; without the mutex (it could not be opened) the step goes on alone.
    ScopedNamedMutex serialized(GetTraceMutexName(spec).c_str(), kHistoryWaitMilliseconds);
    if (serialized.state() == ScopedNamedMutex::State::TimedOut) return false;
    std::vector<WString> history;
    // A history that is there but cannot be read is left as it is, never
    // replaced by this one line.
    if (!TryReadMultiString(key.get(), kRecentTrace, history)) return false;
    history.push_back(line);
    if (history.size() > kTraceHistoryLines)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kTraceHistoryLines));
    return WriteMultiString(key.get(), kRecentTrace, history);
}

}  // namespace kestrane
