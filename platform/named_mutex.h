#pragma once
// A named mutex of the user's session, held for a scope if it can be had
// within a bounded wait: the caller decides what to do without it.

#include "platform/unique_resource.h"
#include "platform/win32.h"

namespace kestrane {

class ScopedNamedMutex {
public:
    enum class State {
        Held,         // owned until destruction (also when its last owner died holding it)
        TimedOut,     // another owner kept it for the whole wait
        Unavailable,  // the mutex could not be opened or waited for
    };

    ScopedNamedMutex(const WChar* name, DWORD timeoutMilliseconds) noexcept
        : mutex_(CreateMutexW(nullptr, FALSE, name)) {
        if (!mutex_) return;
        switch (WaitForSingleObject(mutex_.get(), timeoutMilliseconds)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: state_ = State::Held; break;
        case WAIT_TIMEOUT: state_ = State::TimedOut; break;
        default: break;
        }
    }
    ~ScopedNamedMutex() {
        if (state_ == State::Held) ReleaseMutex(mutex_.get());
    }
    ScopedNamedMutex(const ScopedNamedMutex&) = delete;
    ScopedNamedMutex& operator=(const ScopedNamedMutex&) = delete;

    State state() const noexcept { return state_; }

private:
    UniqueResource<HANDLE, &CloseHandle> mutex_;
    State state_ = State::Unavailable;
};

}  // namespace kestrane
