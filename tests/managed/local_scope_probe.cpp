// The managed runtime inside a shared library, for a program that loads it
// the way a COM host does: dlopen(RTLD_LOCAL).

#include <algorithm>

#include "platform/managed_runtime.h"

namespace kestrane {

// Flattens an activation into plain C types so that the caller needs only dlsym and no header: the
// step is the return value, the code and the text go out through the pointers.
extern "C" __attribute__((visibility("default"))) int32_t KestraneProbeActivate(const char16_t* moduleDirectory,
                                                                                const char16_t* assemblyPath,
                                                                                const char16_t* typeName,
                                                                                int32_t* hresult, char16_t* errorText,
                                                                                int32_t errorCapacity) {
    ActivationOutcome outcome;
    TheManagedRuntime().Activate({moduleDirectory, assemblyPath, typeName}, outcome);
    *hresult = outcome.hresult;
    // errorCapacity counts the terminator and must be at least 1. With 4096, at most 4095 units
    // are copied, which leaves the last index for the null.
    size_t copied = std::min(outcome.errorText.size(), static_cast<size_t>(errorCapacity - 1));
    outcome.errorText.copy(errorText, copied);
    errorText[copied] = u'\0';
    // The object and its handle are given back here, so the caller learns the outcome but holds
    // nothing.
    if (outcome.unknown != nullptr) outcome.unknown->Release();
    TheManagedRuntime().ReleaseObjectHandle(outcome.objectHandle);
    return static_cast<int32_t>(outcome.step);
}

}  // namespace kestrane
