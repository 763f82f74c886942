#pragma once
// The narrow seam between the shim's activation logic and a managed runtime
// (.NET Framework on Windows, Mono on Linux, a scripted fake in unit tests).
// Exactly one implementation is linked into each binary.

#include <cstdint>

#include "platform/win32.h"

namespace kestrane {

// Which step ended an attempt of the managed half of activation. The values
// are shared with Kestrane.Activation.dll and must not change.
enum class ActivationStep : int32_t {
    Created = 0,          // object made; `unknown` holds its IUnknown (may be null)
    MissingAssembly = 1,  // File.Exists was false
    AssemblyNull = 2,     // Assembly.LoadFrom gave back null
    TypeNull = 3,         // Assembly.GetType gave back null without raising
    InstanceNull = 4,     // Activator.CreateInstance gave back null
    Exception = 5,        // a runtime error; `hresult` and `errorText` describe it
};

// The record through which the native side and the managed helper talk; the
// helper receives its address as text. Blittable; mirrored field for field in
// managed/ActivationRecord.cs, so its layout must not change.
struct ActivationRecord {
    // In: NUL-terminated UTF-16 texts owned by the caller.
    const WChar* moduleDirectory;
    const WChar* assemblyPath;
    const WChar* typeName;
    // Out.
    int32_t step;             // ActivationStep
    int32_t hresult;          // Marshal.GetHRForException, for Exception
    void* errorText;          // Marshal.StringToCoTaskMemUni of Exception.ToString(), or null
    int32_t errorTextLength;  // characters in errorText, embedded NULs included
    int32_t reserved;
    void* unknown;       // IUnknown* carrying one reference, or null
    void* objectHandle;  // GCHandle.ToIntPtr of the handle keeping the object alive, or null
};

// A runtime text as the runtime gives it: characters and a length.
struct RuntimeText {
    const WChar* chars = nullptr;  // null for none
    int32_t length = 0;
};

// All characters of `value` taken by its length, embedded NULs included;
// none gives the empty text.
WString ToWString(RuntimeText value);

struct ActivationRequest {
    const WChar* moduleDirectory;
    const WChar* assemblyPath;
    const WChar* typeName;
};

// The outcome of one attempt, in native terms.
struct ActivationOutcome {
    ActivationStep step = ActivationStep::Exception;
    HRESULT hresult = E_FAIL;
    WString errorText;
    IUnknown* unknown = nullptr;   // one owned reference when non-null
    void* objectHandle = nullptr;  // runtime handle keeping the object alive, or null
};

class ManagedRuntime {
public:
    // Starts the runtime on first use and runs the managed half of activation.
    // Failing to start the runtime or to run the helper is reported as an
    // Exception outcome with a text that says what could not be started.
    virtual void Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept = 0;

    // Frees a handle given out in ActivationOutcome::objectHandle.
    virtual void ReleaseObjectHandle(void* objectHandle) noexcept = 0;

protected:
    ~ManagedRuntime() = default;
};

// The runtime this binary was linked with.
ManagedRuntime& TheManagedRuntime() noexcept;

}  // namespace kestrane
