#include "tests/e2e/fake_office.h"

#include <cstdint>
#include <cstdio>

namespace kestrane {

HRESULT STDMETHODCALLTYPE FakeOfficeObject::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeOfficeObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

std::string FakeOfficeObject::Identity() const {
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<const IUnknown*>(this))));
    return text;
}

}  // namespace kestrane
