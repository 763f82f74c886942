#pragma once
// The class factory handed out for one host: makes shim objects for it.

#include <atomic>
#include <cstdint>

#include "server/host_table.h"

class ShimClassFactory final : public IClassFactory {
public:
    explicit ShimClassFactory(const AddinSpec& spec) noexcept : spec_(spec) {}
    ShimClassFactory(const ShimClassFactory&) = delete;
    ShimClassFactory& operator=(const ShimClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outerUnknown, REFIID riid, void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~ShimClassFactory() = default;

    std::atomic<int32_t> refCount_{1};
    const AddinSpec spec_;
};
