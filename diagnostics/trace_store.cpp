#include "diagnostics/trace_store.h"

#include "diagnostics/registry_values.h"
#include "diagnostics/trace_keys.h"
#include "diagnostics/trace_vocabulary.h"
#include "platform/named_mutex.h"
#include "platform/unique_hkey.h"

namespace {
// How long a step waits for another process (a second Word, say) to finish
// rewriting the same history. Office must not wait on diagnostics: after
// this the step keeps its snapshot and drops its line.
constexpr DWORD kHistoryWaitMilliseconds = 200;
}  // namespace

bool IsRegistryDiagnosticsEnabled(const AddinSpec& spec) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, GetDiagnosticsConfigSubKey(spec).c_str(), 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return false;
    return ReadRegBool(key.get(), trace_value::kEnabled, false);
}

void AppendTrace(const AddinSpec& spec, const WString& line, const WString& writeUtc) {
    if (!IsRegistryDiagnosticsEnabled(spec)) return;
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, GetNativeTraceSubKey(spec).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    using namespace trace_value;
    WriteString(key.get(), kLastWriteUtc, writeUtc);
    WriteString(key.get(), kHostTag, spec.hostTag);
    WriteString(key.get(), kProgId, spec.progId);

    // The read and the rewrite are one step for every process tracing this
    // host; without the mutex (it could not be opened) the step goes on alone.
    ScopedNamedMutex serialized(GetTraceMutexName(spec).c_str(), kHistoryWaitMilliseconds);
    if (serialized.state() == ScopedNamedMutex::State::TimedOut) return;
    std::vector<WString> history;
    // A history that is there but cannot be read is left as it is, never
    // replaced by this one line.
    if (!TryReadMultiString(key.get(), kRecentTrace, history)) return;
    history.push_back(line);
    if (history.size() > kTraceHistoryLines)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kTraceHistoryLines));
    WriteMultiString(key.get(), kRecentTrace, history);
}

WString UtcNowString() {
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    char text[64] = {};
    FormatAscii(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{now.wYear},
                unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour}, unsigned{now.wMinute},
                unsigned{now.wSecond}, unsigned{now.wMilliseconds});
    return WidenAscii(text);
}
