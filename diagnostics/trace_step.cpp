#include "diagnostics/trace_step.h"

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_store.h"
#include "diagnostics/trace_text.h"
#include "platform/unique_hkey.h"

namespace {
const WChar* OrEmpty(const WChar* text) { return text == nullptr ? WIDE("") : text; }

// Stands for a NUL inside a history line: REG_MULTI_SZ would split the line
// there, and an empty piece would end the list for every later reader.
constexpr WChar kNulStandIn = 0x2400;
}  // namespace

WString BuildTraceLine(WStringView timestamp, const WChar* stage, const WChar* status, WStringView detail,
                       HRESULT hr) {
    WString line(timestamp);
    line += WIDE(" [");
    line += OrEmpty(status);
    line += WIDE("] ");
    line += OrEmpty(stage);
    if (!detail.empty()) {
        line += WIDE(" :: ");
        line += detail;
    }
    line += WIDE(" :: ");
    line += HResultToString(hr);
    for (WChar& c : line)
        if (c == 0) c = kNulStandIn;
    return line;
}

void TraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail,
               HRESULT hr, const WChar* nextStep) noexcept {
    try {
        if (!IsRegistryDiagnosticsEnabled(spec)) return;
    } catch (...) {
        return;  // out of memory for the key path: the step is dropped
    }
    WriteTraceStep(spec, stage, status, detail, hr, nextStep);
}

void WriteTraceStep(const AddinSpec& spec, const WChar* stage, const WChar* status, WStringView detail,
                    HRESULT hr, const WChar* nextStep) noexcept {
    try {
        WString line;
        {
            UniqueHKey key;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.put(),
                                nullptr) != ERROR_SUCCESS)
                return;
            const WString expectedAssembly = JoinPath(GetModuleDirectory(), spec.managedAssemblyFile);
            WriteString(key.get(), WIDE("LastStage"), OrEmpty(stage));
            WriteString(key.get(), WIDE("LastStatus"), OrEmpty(status));
            WriteString(key.get(), WIDE("LastDetail"), WString(detail));
            WriteString(key.get(), WIDE("LastHResult"), HResultToString(hr));
            WriteString(key.get(), WIDE("SuggestedNextStep"), OrEmpty(nextStep));
            WriteString(key.get(), WIDE("NativeShimModulePath"), GetModulePath());
            WriteString(key.get(), WIDE("ExpectedManagedAssemblyPath"), expectedAssembly);
            WriteString(key.get(), WIDE("ManagedTypeName"), spec.managedTypeName);
            WriteString(key.get(), WIDE("ProcessBitness"), ProcessBitness());
            WriteString(key.get(), WIDE("LastWriteUtc"), UtcNowString());
            line = BuildTraceLine(UtcNowString(), stage, status, detail, hr);
        }
        AppendTrace(spec, line);
    } catch (...) {
        // Out of memory while building texts: the step is dropped, the caller goes on.
    }
}
