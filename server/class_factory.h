#pragma once
// The class factory handed out for one host: makes shim objects for it. A
// live factory keeps the module loaded, as a live shim object does.

#include "hosts/host_table.h"
#include "platform/com_object.h"

namespace kestrane {

class ShimClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ShimClassFactory(const AddinSpec& spec) noexcept : spec_(spec) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outerUnknown, REFIID riid, void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~ShimClassFactory() override = default;

    const AddinSpec spec_;
};

}  // namespace kestrane
