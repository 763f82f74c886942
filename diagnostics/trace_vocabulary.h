#pragma once
// The words the trace is written in, defined once for the DLL that writes
// them and for the support tool that reads them back: status words, stage
// names and the value names of a host's keys.

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace kestrane {

enum class TraceStatus : uint8_t { Info, Success, Error };

// "INFO", "SUCCESS" or "ERROR", as stored.
const WChar* StatusText(TraceStatus status) noexcept;

// Every step the shim reports, in the order of a typical start.
enum class TraceStage : uint8_t {
    DllGetClassObject,
    ClassFactoryCreateInstance,
    ShimCtor,
    ManagedLoadStart,
    ManagedLoadPaths,
    ManagedLoadMissingAssembly,
    ManagedLoadAssembly,
    ManagedLoadType,
    ManagedLoadInstance,
    ManagedLoadUnknown,
    ManagedQiExtensibility,
    ManagedQiRibbon,
    ManagedQiDispatch,
    ManagedLoadComplete,
    ManagedLoadException,
    OnConnection,
    OnDisconnection,
    OnStartupComplete,
    OnBeginShutdown,
    GetCustomUi,
    CtpFactoryAvailable,
    TaskPaneControlCreate,
    DispatchGetTypeInfoCount,
    DispatchGetTypeInfo,
    DispatchGetIds,
    DispatchInvoke,
};
inline constexpr int kTraceStageCount = static_cast<int>(TraceStage::DispatchInvoke) + 1;

// The stored name: lower-case words joined by underscores ("managed_load_start").
const WChar* StageName(TraceStage stage) noexcept;

// The stage stored under `name`, when it is one of the shim's.
std::optional<TraceStage> FindStage(WStringView name) noexcept;

// Value names of the host's keys below HKEY_CURRENT_USER.
namespace trace_value {
// The switch, in the RegistryDiagnostics key.
inline constexpr WChar kEnabled[] = WIDE("Enabled");
// The snapshot of the latest step, in the NativeShim key, in the order a step writes them.
inline constexpr WChar kLastStage[] = WIDE("LastStage");
inline constexpr WChar kLastStatus[] = WIDE("LastStatus");
inline constexpr WChar kLastDetail[] = WIDE("LastDetail");
inline constexpr WChar kLastHResult[] = WIDE("LastHResult");
inline constexpr WChar kSuggestedNextStep[] = WIDE("SuggestedNextStep");
inline constexpr WChar kNativeShimModulePath[] = WIDE("NativeShimModulePath");
inline constexpr WChar kExpectedManagedAssemblyPath[] = WIDE("ExpectedManagedAssemblyPath");
inline constexpr WChar kManagedTypeName[] = WIDE("ManagedTypeName");
inline constexpr WChar kProcessBitness[] = WIDE("ProcessBitness");
inline constexpr WChar kLastWriteUtc[] = WIDE("LastWriteUtc");
// Written with every history line.
inline constexpr WChar kHostTag[] = WIDE("HostTag");
inline constexpr WChar kProgId[] = WIDE("ProgId");
inline constexpr WChar kRecentTrace[] = WIDE("RecentTrace");
}  // namespace trace_value

}  // namespace kestrane
