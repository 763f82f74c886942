#pragma once
// Mono, started once per process (or found running, started by another
// product's module), with this product's activation helper loaded into
// its root domain.

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win32.h"

// Mono's own types, named as its headers name them.
struct _MonoDomain;
struct _MonoMethod;

namespace kestrane {

enum class HelperEntry { Activate, ReleaseHandle };

class MonoHost {
public:
    // The first call starts Mono; every later call gives back that same
    // host. A failed start is final: Mono cannot be started twice in a process.
    static MonoHost& Started() noexcept;
    // The host once Started has run in this process, else null.
    static MonoHost* IfStarted() noexcept;

    bool Running() const noexcept { return domain_ != nullptr; }
    HRESULT FailureCode() const noexcept { return failureCode_; }
    const WString& FailureText() const noexcept { return failureText_; }

    // Loads the helper from `moduleDirectory` unless it is loaded already.
    // A missing or unusable helper is looked for again on the next call, so
    // a repaired installation recovers without a restart. False, with the
    // reason in `code` and `text`, when it cannot be used.
    bool LoadHelper(const WChar* moduleDirectory, HRESULT& code, WString& text) noexcept;

    // Runs `entry` of the loaded helper with `argument` on the calling thread,
    // attaching it first. False, with `failure` describing it, when the
    // helper is not loaded or the entry raised.
    bool Call(HelperEntry entry, const std::string& argument, int32_t& result, WString& failure) const noexcept;

private:
    MonoHost() noexcept;
    bool HelperLoaded() const noexcept { return releaseHandle_.load() != nullptr; }

    _MonoDomain* domain_ = nullptr;
    HRESULT failureCode_ = S_OK;
    WString failureText_;

    std::mutex helperMutex_;  // one thread loads the helper at a time
    _MonoMethod* activate_ = nullptr;
    // Set last, once both entries are known; read without the lock.
    std::atomic<_MonoMethod*> releaseHandle_{nullptr};
};

}  // namespace kestrane
