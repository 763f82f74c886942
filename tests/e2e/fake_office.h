#pragma once
// The objects Office hands an add-in: its application object and the
// add-in's own COMAddIn object, reduced to an IDispatch that counts its
// references and tells its COM identity, and the custom task pane factory.

#include <atomic>
#include <string>
#include <vector>

#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/win32.h"

namespace kestrane {

class FakeOfficeObject final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // The object's IUnknown address in lower-case hex, as the add-in's journal writes it.
    std::string Identity() const;
    long References() const { return references_.load(); }

private:
    // Lives on the test's stack: the count is watched, never used to free.
    std::atomic<long> references_{0};
};

// Office's task pane factory: notes what CreateCTP was asked for, creates
// the control its ax id names as Office does, and gives back no pane, which
// the add-in may take for an empty result.
class FakeTaskPaneFactory final : public ICTPFactory {
public:
    // Office finds the control's class by its ProgId in the registry and asks
    // the in-process server that registered it. Linux has no COM registry, so
    // the ProgId is looked up in the host table, and the class asked of
    // `getClassObject`, the loaded module's export the registry leads to.
    explicit FakeTaskPaneFactory(HRESULT(WINAPI* getClassObject)(REFCLSID, REFIID, void**)) noexcept
        : getClassObject_(getClassObject) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE CreateCTP(BSTR ctpAxId, BSTR ctpTitle, VARIANT ctpParentWindow,
                                        CustomTaskPane** ctpInst) override;

    std::string Identity() const;
    long References() const { return references_.load(); }
    // One "<ax id>|<title>" per CreateCTP call, in order. The parent window
    // is left out: how an omitted one arrives is the runtime's choice (Mono
    // on Linux wraps Type.Missing as an IDispatch, not VT_ERROR).
    std::vector<std::string> created;
    // The control of the last CreateCTP call, as the module handed it out.
    ComPtr<IUnknown> control;

private:
    HRESULT CreateControl(BSTR progId);

    HRESULT(WINAPI* getClassObject_)(REFCLSID, REFIID, void**);
    // Watched like FakeOfficeObject's count, never used to free.
    std::atomic<long> references_{0};
};

}  // namespace kestrane
