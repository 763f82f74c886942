#pragma once
// Mono, started once per process, with Kestrane.Activation.dll loaded into
// its root domain.

#include <string>

#include "platform/win32.h"

struct _MonoDomain;
struct _MonoMethod;

enum class HelperEntry { Activate, ReleaseHandle };

class MonoHost {
public:
    // The first call starts Mono and loads the helper from `moduleDirectory`;
    // every later call gives back that same host, started or failed.
    static const MonoHost& Started(const WChar* moduleDirectory) noexcept;
    // The host once Started has run in this process, else null.
    static const MonoHost* IfStarted() noexcept;

    bool Ready() const noexcept { return activate_ != nullptr && releaseHandle_ != nullptr; }
    HRESULT FailureCode() const noexcept { return failureCode_; }
    const WString& FailureText() const noexcept { return failureText_; }

    // Runs `entry` with `argument` on the calling thread, attaching it first.
    // False, with `failure` describing it, when the entry raised.
    bool Call(HelperEntry entry, const std::string& argument, int32_t& result,
              WString& failure) const noexcept;

private:
    static MonoHost Start(const WChar* moduleDirectory) noexcept;
    void Fail(HRESULT code, WString text) noexcept;

    _MonoDomain* domain_ = nullptr;
    _MonoMethod* activate_ = nullptr;
    _MonoMethod* releaseHandle_ = nullptr;
    HRESULT failureCode_ = S_OK;
    WString failureText_;
};
