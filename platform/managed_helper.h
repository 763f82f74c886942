#pragma once
// The native side of the exchange with Kestrane.Activation.dll, shared by the
// Mono and the .NET Framework runtimes: where the helper's entry points are,
// and how a record goes out and its outcome comes back.

#include <string>

#include "kestrane_product.h"
#include "platform/managed_runtime.h"

namespace kestrane {

// The helper's file, assembly and namespace follow the module's name, so no
// two products share one.
inline constexpr WChar kActivationHelperFile[] = WIDE_TEXT(KESTRANE_HELPER_FILE);
inline constexpr WChar kActivationHelperNamespace[] = WIDE_TEXT(KESTRANE_HELPER_NAME);
inline constexpr WChar kActivationHelperClass[] = WIDE("ManagedActivation");
inline constexpr WChar kActivationHelperType[] = WIDE_TEXT(KESTRANE_HELPER_NAME ".ManagedActivation");
inline constexpr WChar kActivateMethod[] = WIDE("Activate");
inline constexpr WChar kReleaseHandleMethod[] = WIDE("ReleaseHandle");

// What Activate returns once the record holds the outcome.
inline constexpr int32_t kActivationRecordWritten = 0;

// The record for one attempt: the request's texts in, every out field cleared.
ActivationRecord MakeActivationRecord(const ActivationRequest& request) noexcept;

// `address` as the helper parses it: hexadecimal digits without a prefix.
std::string AddressText(const void* address);

// Moves what the helper wrote into `outcome` and frees the record's error text.
void TakeActivationRecord(ActivationRecord& record, ActivationOutcome& outcome) noexcept;

// An attempt that never reached the helper or whose helper did not finish:
// an Exception outcome with a negative code and a text saying what failed.
void SetExceptionOutcome(ActivationOutcome& outcome, HRESULT code, WStringView text) noexcept;

}  // namespace kestrane
