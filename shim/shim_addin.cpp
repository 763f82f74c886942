#include "shim/shim_addin.h"

#include <cstring>

#include "diagnostics/trace_step.h"
#include "server/module.h"

namespace {
enum class Face { Primary, Ribbon };

struct FaceEntry {
    const IID* iid;
    Face face;
};

// Checked in order; the first match wins.
constexpr FaceEntry kFaces[] = {
    {&IID_IUnknown, Face::Primary},
    {&IID_IDispatch, Face::Primary},
    {&IID_IDTExtensibility2, Face::Primary},
    {&IID_IRibbonExtensibility, Face::Ribbon},
};
}  // namespace

ShimAddin::ShimAddin(const AddinSpec& spec) noexcept : spec_(spec) {
    ++g_objectCount;
    TraceStep(spec_, WIDE("shim_ctor"), WIDE("INFO"), WIDE("Native shim object constructed."), S_OK, WIDE(""));
}

ShimAddin::~ShimAddin() {
    ReleaseManagedInterfaces();
    --g_objectCount;
}

HRESULT STDMETHODCALLTYPE ShimAddin::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    for (const FaceEntry& entry : kFaces) {
        if (std::memcmp(&riid, entry.iid, sizeof(IID)) != 0) continue;
        *ppvObject = entry.face == Face::Primary ? static_cast<void*>(PrimaryFace()) : static_cast<void*>(RibbonFace());
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ShimAddin::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG STDMETHODCALLTYPE ShimAddin::Release() {
    int32_t remaining = --refCount_;
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
}

void ShimAddin::ReleaseManagedInterfaces() noexcept {
    managedRibbon_.reset();
    managedExtensibility_.reset();
    managedDispatch_.reset();
    managedUnknown_.reset();
    managedObject_.Clear();
}
