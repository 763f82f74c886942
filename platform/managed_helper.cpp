/*
 * Prepares the record that carries one activation to the managed helper and turns what comes back
 * into an ActivationOutcome. A runtime makes the record, passes its address through AddressText,
 * and after a successful call hands it to TakeActivationRecord; failures before that go through
 * SetExceptionOutcome.
 */
#include "platform/managed_helper.h"

#include <charconv>
#include <cstdint>

namespace kestrane {

ActivationRecord MakeActivationRecord(const ActivationRequest& request) noexcept {
    ActivationRecord record{};
    // The three texts are borrowed, so the request's strings must outlive the record's use.
    record.moduleDirectory = request.moduleDirectory;
    record.assemblyPath = request.assemblyPath;
    record.typeName = request.typeName;
    // Zero would mean Created, so a step the helper never wrote must not stay at the cleared
    // value.
    record.step = static_cast<int32_t>(ActivationStep::Exception);
    return record;
}

std::string AddressText(const void* address) {
    // Two digits per byte are enough for any address, 16 for an 8-byte pointer; to_chars writes no
    // terminator. Null gives "0".
    char digits[2 * sizeof(uintptr_t)];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(address), 16);
    return std::string(digits, error == std::errc{} ? end : digits);
}

void TakeActivationRecord(ActivationRecord& record, ActivationOutcome& outcome) noexcept {
    const WChar* errorChars = static_cast<const WChar*>(record.errorText);
    if (record.step < static_cast<int32_t>(ActivationStep::Created) ||
        record.step > static_cast<int32_t>(ActivationStep::Exception)) {
        CoTaskMemFree(record.errorText);
        // Must run before the two assignments below, because it sets both fields to null.
        SetExceptionOutcome(outcome, E_UNEXPECTED,
                            WIDE_TEXT(KESTRANE_HELPER_FILE " wrote an activation step this shim does not know; "
                                                           "the helper and the shim come from different builds."));
        // Whatever it handed over is still ours to give back: the caller
        // takes it with the failure and releases it.
        outcome.unknown = static_cast<IUnknown*>(record.unknown);
        outcome.objectHandle = record.objectHandle;
        return;
    }
    outcome.step = static_cast<ActivationStep>(record.step);
    outcome.hresult = record.hresult;
    // If the copy fails, only the text is lost; step and code stand, and the cleanup below still
    // runs.
    try {
        outcome.errorText = ToWString({errorChars, record.errorTextLength});
    } catch (...) {
        outcome.errorText.clear();
    }
    CoTaskMemFree(record.errorText);
    record.errorText = nullptr;
    outcome.unknown = static_cast<IUnknown*>(record.unknown);
    outcome.objectHandle = record.objectHandle;
}

void SetExceptionOutcome(ActivationOutcome& outcome, HRESULT code, WStringView text) noexcept {
    outcome.step = ActivationStep::Exception;
    // A success code cannot describe a failure: S_FALSE (1) becomes E_FAIL, while E_UNEXPECTED
    // passes unchanged.
    outcome.hresult = code < 0 ? code : E_FAIL;
    outcome.unknown = nullptr;
    outcome.objectHandle = nullptr;
    try {
        outcome.errorText.assign(text);
    } catch (...) {
        outcome.errorText.clear();
    }
}

}  // namespace kestrane
