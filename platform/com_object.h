#pragma once
// The IUnknown half of every COM class of ours, written once: one line lists
// the interfaces a class implements, and QueryInterface, the reference count
// and the module's object count come from here.
//
//   class Factory final : public ComObject<IClassFactory> { ... };
//
// Each listed interface is a base of the object, in the order given, so the
// first one's table is the object's identity. It answers for its own IID and
// for every interface it extends; where two listed interfaces extend the same
// one (IDispatch, IUnknown), the earlier one answers.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/module.h"
#include "platform/win32.h"

namespace kestrane {

// The IID of a COM interface and the interface it extends (void for IUnknown).
// Interfaces declared elsewhere add their own specialization.
template <typename Interface>
struct ComInterface;

template <>
struct ComInterface<IUnknown> {
    static const IID& Id() noexcept { return IID_IUnknown; }
    using Extends = void;
};
template <>
struct ComInterface<IDispatch> {
    static const IID& Id() noexcept { return IID_IDispatch; }
    using Extends = IUnknown;
};
template <>
struct ComInterface<IClassFactory> {
    static const IID& Id() noexcept { return IID_IClassFactory; }
    using Extends = IUnknown;
};

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!(Answer<Interfaces>(riid, object) || ...)) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(++refCount_); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const int32_t remaining = --refCount_;
        if (remaining == 0) delete this;
        return static_cast<ULONG>(remaining);
    }

protected:
    ComObject() noexcept { ++g_objectCount; }
    // Reached only from Release.
    virtual ~ComObject() { --g_objectCount; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

private:
    template <typename Interface>
    static bool Covers(REFIID riid) noexcept {
        if (IsEqualIID(riid, ComInterface<Interface>::Id())) return true;
        using Extended = typename ComInterface<Interface>::Extends;
        if constexpr (std::is_void_v<Extended>) return false;
        else return Covers<Extended>(riid);
    }
    template <typename Interface>
    bool Answer(REFIID riid, void** object) noexcept {
        if (!Covers<Interface>(riid)) return false;
        *object = static_cast<Interface*>(this);
        return true;
    }

    std::atomic<int32_t> refCount_{1};
};

}  // namespace kestrane
