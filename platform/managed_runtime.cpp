/*
 * Pins the activation record's layout at compile time and copies counted runtime text into an
 * owned string.
 */
#include "platform/managed_runtime.h"

#include <cstddef>
#include <cstdint>

namespace kestrane {

// Kestrane.Activation.dll mirrors the record (managed/ActivationRecord.cs);
// these are the offsets written down there.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ActivationRecord, step) == 12 && offsetof(ActivationRecord, hresult) == 16 &&
              offsetof(ActivationRecord, errorText) == 20 && offsetof(ActivationRecord, errorTextLength) == 24 &&
              offsetof(ActivationRecord, unknown) == 32 && offsetof(ActivationRecord, objectHandle) == 36 &&
              sizeof(ActivationRecord) == 40);
#else
// Three 8-byte pointers end at 24, and two 4-byte fields bring errorText to 32. Its length at 40
// and `reserved` at 44 put `unknown` at 48.
static_assert(offsetof(ActivationRecord, step) == 24 && offsetof(ActivationRecord, hresult) == 28 &&
              offsetof(ActivationRecord, errorText) == 32 && offsetof(ActivationRecord, errorTextLength) == 40 &&
              offsetof(ActivationRecord, unknown) == 48 && offsetof(ActivationRecord, objectHandle) == 56 &&
              sizeof(ActivationRecord) == 64);
#endif

WString ToWString(RuntimeText value) {
    // A negative length must stop here, since the cast to size_t would make it enormous.
    if (value.chars == nullptr || value.length <= 0) return {};
    return WString(value.chars, static_cast<size_t>(value.length));
}

}  // namespace kestrane
