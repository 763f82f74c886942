#pragma once
// The managed test fixtures' folders, and one activation attempt that gives
// back whatever it was handed when it goes out of scope.

#include <string_view>

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/managed_object_handle.h"
#include "platform/managed_runtime.h"

namespace kestrane {

// `relative` below the fixtures folder (see mono_tests.cmake) or the output folder.
WString FixturePath(std::string_view relative);
WString OutputPath(std::string_view relative);

struct Attempt {
    ActivationStep step = ActivationStep::Exception;
    HRESULT hresult = E_FAIL;
    WString errorText;
    ComPtr<IUnknown> unknown;
    ManagedObjectHandle handle;
};

// TheManagedRuntime().Activate with the shim folder `moduleDirectory`.
void Activate(const WString& moduleDirectory, const WString& assemblyPath, const WString& typeName, Attempt& attempt);

template <typename Interface>
HRESULT Query(const ComPtr<IUnknown>& unknown, REFIID iid, ComPtr<Interface>& result) {
    return unknown->QueryInterface(iid, result.put_void());
}

// The test add-ins' probe: looks into Kestrane.Activation from inside the
// runtime (KestraneTest.IActivationProbe in addins/TestAddins.cs).
struct IActivationProbe : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE BaseDirectory(BSTR* directory) = 0;
    virtual HRESULT STDMETHODCALLTYPE HandlerCount(int32_t* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Ensure(const WChar* baseDirectory) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resolve(BSTR requestedName, BSTR* location) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPlainFileName(BSTR name, int32_t* plain) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLatestTrackedAlive(int32_t* alive) = 0;
    virtual HRESULT STDMETHODCALLTYPE MostHandlersAfterConcurrentEnsure(const WChar* baseDirectory, int32_t threads,
                                                                        int32_t rounds, int32_t* most) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResolveAmongProducts(BSTR requestedName, BSTR requesterPath, BSTR ownFolders,
                                                           BSTR otherFolders, BSTR* location) = 0;
};
inline constexpr IID IID_IActivationProbe = {
    0x9D0F5B6E, 0x2A41, 0x4C3B, {0x8E, 0x7D, 0x6A, 0x5B, 0x4C, 0x3D, 0x2E, 0x10}};

// A fresh ActivationProbe object from the test add-ins.
void ActivateProbe(const WString& moduleDirectory, Attempt& attempt, ComPtr<IActivationProbe>& probe);

}  // namespace kestrane
