/*
 * Plays Office's side of the COM calls and records what reaches it, so that a test can compare it
 * afterwards. Both classes answer a short fixed list of interfaces and report no type information.
 * A CreateCTP call passes through the request log, the host table and the module's class object,
 * and leaves the new control in a public member.
 */
#include "tests/e2e/fake_office.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/host_table.h"

namespace kestrane {

HRESULT STDMETHODCALLTYPE FakeOfficeObject::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    // The pointer handed out carries its own reference, so the caller's Release brings
    // References() back to where it was.
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeOfficeObject::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

namespace {
// An IUnknown address in lower-case hex, as the add-in's journal writes it.
std::string AddressText(const IUnknown* unknown) {
    char text[32];
    // The cast matches %llx on every platform; address 0x7F10 reads "7f10", with no prefix or
    // padding.
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(unknown)));
    return text;
}

// The BSTR's own length is used, so embedded nulls survive, and a null BSTR stays distinct from an
// empty one.
std::string BstrText(BSTR text) { return text == nullptr ? "(null)" : ToUtf8(WStringView(text, SysStringLen(text))); }
}  // namespace

std::string FakeOfficeObject::Identity() const { return AddressText(this); }

HRESULT STDMETHODCALLTYPE FakeTaskPaneFactory::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IDispatch) && !IsEqualGUID(riid, IID_ICTPFactory))
        return E_NOINTERFACE;
    *out = static_cast<ICTPFactory*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeTaskPaneFactory::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeTaskPaneFactory::CreateCTP(BSTR ctpAxId, BSTR ctpTitle, VARIANT,
                                                         CustomTaskPane** ctpInst) {
    if (ctpInst == nullptr) return E_POINTER;
    *ctpInst = nullptr;
    // Noted before the lookup, so a request that fails still leaves its entry; a null title reads
    // "<ax id>|(null)".
    created.push_back(BstrText(ctpAxId) + "|" + BstrText(ctpTitle));
    // A pane without its control is no pane: the call fails with the reason.
    return CreateControl(ctpAxId);
}

HRESULT FakeTaskPaneFactory::CreateControl(BSTR progId) {
    // Dropped first, so a failed call leaves no control from an earlier one.
    control.reset();
    const std::string wanted = BstrText(progId);
    for (const AddinSpec* host : kAllHosts) {
        // HasTaskPanes comes first because it guards the dereference of taskPaneControl.
        if (!HasTaskPanes(*host) || ToUtf8(host->taskPaneControl->progId) != wanted) continue;
        ComPtr<IClassFactory> factory;
        const HRESULT hr = getClassObject_(host->taskPaneControl->clsid, IID_IClassFactory, factory.put_void());
        if (hr < 0) return hr;
        return factory->CreateInstance(nullptr, IID_IUnknown, control.put_void());
    }
    return REGDB_E_CLASSNOTREG;
}

std::string FakeTaskPaneFactory::Identity() const { return AddressText(this); }

}  // namespace kestrane
