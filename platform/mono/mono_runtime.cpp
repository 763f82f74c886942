// TheManagedRuntime() for Linux: Kestrane.Activation.dll run by embedded Mono.

#include "platform/managed_helper.h"
#include "platform/mono/mono_host.h"

namespace kestrane {

namespace {

// Keeps no state of its own: Mono and the loaded helper live in MonoHost, and each activation
// works on a record on its caller's stack. Neither method lets an exception out: Activate turns
// one into an outcome, ReleaseObjectHandle drops it.
class MonoRuntime final : public ManagedRuntime {
public:
    void Activate(const ActivationRequest& request, ActivationOutcome& outcome) noexcept override {
        MonoHost& host = MonoHost::Started();
        if (!host.Running()) {
            SetExceptionOutcome(outcome, host.FailureCode(), host.FailureText());
            return;
        }
        try {
            HRESULT code = S_OK;
            WString text;
            if (!host.LoadHelper(request.moduleDirectory, code, text)) {
                SetExceptionOutcome(outcome, code, text);
                return;
            }
            ActivationRecord record = MakeActivationRecord(request);
            int32_t returned = 0;
            WString failure;
            // The entry takes one string, so the record's address travels as text. The call runs
            // on this thread and returns before `record` leaves scope.
            if (!host.Call(HelperEntry::Activate, AddressText(&record), returned, failure)) {
                SetExceptionOutcome(outcome, E_FAIL,
                                    WIDE("The activation helper could not be run: Activate raised: ") + failure);
                return;
            }
            // Call succeeding only means the entry returned without raising. Any value but
            // kActivationRecordWritten becomes the outcome's code, and the record is not read.
            if (returned != kActivationRecordWritten) {
                SetExceptionOutcome(outcome, returned,
                                    WIDE("The activation helper could not write its activation record."));
                return;
            }
            TakeActivationRecord(record, outcome);
        } catch (...) {
            SetExceptionOutcome(outcome, E_OUTOFMEMORY, WIDE("Out of memory while running the activation helper."));
        }
    }

    void ReleaseObjectHandle(void* objectHandle) noexcept override {
        // IfStarted rather than Started, so that a release never starts Mono.
        const MonoHost* host = MonoHost::IfStarted();
        if (objectHandle == nullptr || host == nullptr || !host->Running()) return;
        try {
            int32_t ignored = 0;
            WString failure;
            // A false return, as when the helper is not loaded, is ignored.
            host->Call(HelperEntry::ReleaseHandle, AddressText(objectHandle), ignored, failure);
        } catch (...) {
            // Nothing can be reported from here; the handle stays allocated.
        }
    }
};

}  // namespace

ManagedRuntime& TheManagedRuntime() noexcept {
    static MonoRuntime runtime;
    return runtime;
}

}  // namespace kestrane
