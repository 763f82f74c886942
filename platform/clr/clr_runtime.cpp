// TheManagedRuntime() for Windows: Kestrane.Activation.dll run by the .NET
// Framework 4 runtime in the default application domain.

#include <mutex>

#include "platform/clr/clr_host.h"
#include "platform/file_system.h"
#include "platform/managed_helper.h"

namespace kestrane {

namespace {

// Joins the one ClrHost of the process to the activation record: Activate sends a record's address
// to the helper as text and reads the record back, and ReleaseObjectHandle later sends a handle
// the same way.
class ClrRuntime final : public ManagedRuntime {
public:
    void Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept override {
        // A failed start is kept too, so later activations report the same code and text without
        // trying again.
        const ClrHost& clr = ClrHost::Started();
        if (!clr.Ready()) {
            SetExceptionOutcome(outcome, clr.FailureCode(), clr.FailureText());
            return;
        }
        try {
            WString helperPath =
                JoinPath(request.moduleDirectory ? request.moduleDirectory : L"", kActivationHelperFile);
            if (!FileExists(helperPath)) {
                SetExceptionOutcome(outcome, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                    L"The activation helper could not be started: " + helperPath + L" does not exist.");
                return;
            }
            // Stored before the helper runs, so the path is already known when a handle from this
            // activation comes back to be released.
            RememberHelper(helperPath);
            ActivationRecord record = MakeActivationRecord(request);
            DWORD returned = 0;
            // The record is a local whose address leaves as text; this works because the call
            // returns only after the managed method has finished. `hr` tells whether the method
            // could be run, `returned` is the method's own result.
            HRESULT hr = clr.Call(helperPath, kActivateMethod, WidenAscii(AddressText(&record)), returned);
            if (FAILED(hr)) {
                SetExceptionOutcome(outcome, hr,
                                    L"The activation helper could not be run: "
                                    L"ICLRRuntimeHost::ExecuteInDefaultAppDomain(" +
                                        helperPath + L", Activate) failed.");
                return;
            }
            // A nonzero result is passed on as the error code; SetExceptionOutcome turns a
            // positive one into E_FAIL.
            if (static_cast<int32_t>(returned) != kActivationRecordWritten) {
                SetExceptionOutcome(outcome, static_cast<HRESULT>(returned),
                                    L"The activation helper could not write its activation record.");
                return;
            }
            TakeActivationRecord(record, outcome);
        } catch (...) {
            SetExceptionOutcome(outcome, E_OUTOFMEMORY, L"Out of memory while running the activation helper.");
        }
    }

    void ReleaseObjectHandle(void* objectHandle) noexcept override {
        // IfStarted, unlike Started, never starts a runtime merely to release a handle.
        const ClrHost* clr = ClrHost::IfStarted();
        if (objectHandle == nullptr || clr == nullptr || !clr->Ready()) return;
        try {
            DWORD ignored = 0;
            clr->Call(RememberedHelper(), kReleaseHandleMethod, WidenAscii(AddressText(objectHandle)), ignored);
        } catch (...) {
            // Nothing can be reported from here; the handle stays allocated.
        }
    }

private:
    // The helper that gave out the handles ReleaseHandle must free.
    void RememberHelper(const WString& helperPath) {
        std::lock_guard lock(mutex_);
        helperPath_ = helperPath;
    }
    WString RememberedHelper() {
        // The path is copied out under the lock, so the mutex is not held while managed code runs.
        std::lock_guard lock(mutex_);
        return helperPath_;
    }

    std::mutex mutex_;
    WString helperPath_;
};

}  // namespace

ManagedRuntime& TheManagedRuntime() noexcept {
    static ClrRuntime runtime;
    return runtime;
}

}  // namespace kestrane
