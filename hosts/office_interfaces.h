#pragma once
// The Office add-in interfaces the shim implements and calls, declared from
// their published definitions: IDTExtensibility2 (AddInDesignerObjects),
// IRibbonExtensibility, ICustomTaskPaneConsumer and ICTPFactory (Office).
// IUnknown, IClassFactory and IDispatch come from the platform.

#include "platform/com_object.h"
#include "platform/win32.h"

namespace kestrane {

enum ext_ConnectMode : int32_t {
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

enum ext_DisconnectMode : int32_t {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

struct IDTExtensibility2 : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, ext_ConnectMode connectMode,
                                                   IDispatch* addInInst, SAFEARRAY** custom) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode removeMode, SAFEARRAY** custom) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;
};

struct IRibbonExtensibility : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) = 0;
};

// Office's _CustomTaskPane: the shim only passes it through, so it stays opaque.
struct CustomTaskPane;

// The custom task pane factory Office hands a consumer; the shim passes it on
// without calling it.
struct ICTPFactory : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE CreateCTP(BSTR ctpAxId, BSTR ctpTitle, VARIANT ctpParentWindow,
                                                CustomTaskPane** ctpInst) = 0;
};

struct ICustomTaskPaneConsumer : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE CTPFactoryAvailable(ICTPFactory* ctpFactoryInst) = 0;
};

inline constexpr IID IID_IDTExtensibility2 = {
    0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};
inline constexpr IID IID_IRibbonExtensibility = {
    0x000C0396, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICustomTaskPaneConsumer = {
    0x000C033E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICTPFactory = {0x000C033D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

template <>
struct ComInterface<IDTExtensibility2> {
    static const IID& Id() noexcept { return IID_IDTExtensibility2; }
    using Extends = IDispatch;
};
template <>
struct ComInterface<IRibbonExtensibility> {
    static const IID& Id() noexcept { return IID_IRibbonExtensibility; }
    using Extends = IDispatch;
};
template <>
struct ComInterface<ICustomTaskPaneConsumer> {
    static const IID& Id() noexcept { return IID_ICustomTaskPaneConsumer; }
    using Extends = IDispatch;
};
template <>
struct ComInterface<ICTPFactory> {
    static const IID& Id() noexcept { return IID_ICTPFactory; }
    using Extends = IDispatch;
};

// The result codes the shim returns, checked against the platform's values.
static_assert(S_OK == 0x00000000 && S_FALSE == 0x00000001);
static_assert(static_cast<uint32_t>(E_POINTER) == 0x80004003u);
static_assert(static_cast<uint32_t>(E_NOINTERFACE) == 0x80004002u);
static_assert(static_cast<uint32_t>(E_FAIL) == 0x80004005u);
static_assert(static_cast<uint32_t>(E_OUTOFMEMORY) == 0x8007000Eu);
static_assert(static_cast<uint32_t>(CLASS_E_NOAGGREGATION) == 0x80040110u);
static_assert(static_cast<uint32_t>(CLASS_E_CLASSNOTAVAILABLE) == 0x80040111u);
static_assert(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) == 0x80070002u);
static_assert(static_cast<uint32_t>(TYPE_E_CANTLOADLIBRARY) == 0x80029C4Au);
static_assert(static_cast<uint32_t>(DISP_E_EXCEPTION) == 0x80020009u);

}  // namespace kestrane
