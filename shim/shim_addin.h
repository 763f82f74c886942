#pragma once
// The COM object Office talks to for one host. Its primary face is
// IDTExtensibility2 (also handed out for IUnknown and IDispatch); its ribbon
// face is IRibbonExtensibility and, for a host with task panes, its task pane
// face ICustomTaskPaneConsumer. All reach one implementation and one state.

#include "diagnostics/trace_vocabulary.h"
#include "hosts/host_table.h"
#include "hosts/office_interfaces.h"
#include "platform/com_object.h"
#include "shim/managed_connect.h"

namespace kestrane {

class ShimAddin final : public ComObject<IDTExtensibility2, IRibbonExtensibility, ICustomTaskPaneConsumer> {
public:
    explicit ShimAddin(const AddinSpec& spec) noexcept;

    // A host without task panes answers exactly the four interfaces of
    // before; the set is fixed by the host, so it holds for the object's life.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IDTExtensibility2
    HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, ext_ConnectMode connectMode, IDispatch* addInInst,
                                           SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnDisconnection(ext_DisconnectMode removeMode, SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override;
    HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override;

    // IRibbonExtensibility
    HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbonId, BSTR* ribbonXml) override;

    // ICustomTaskPaneConsumer
    HRESULT STDMETHODCALLTYPE CTPFactoryAvailable(ICTPFactory* ctpFactoryInst) override;

    // Loads the managed add-in unless its three forwarding interfaces are held.
    // S_OK exactly when they are held afterwards; otherwise a negative code,
    // the failing step traced and nothing held. Inline: after activation every
    // forwarded call pays the three pointer tests alone.
    HRESULT EnsureManagedLoaded() noexcept {
        if (managed_.Ready()) [[likely]]
            return S_OK;
        return LoadManaged();
    }

    // Gives back everything held of the managed add-in.
    void ReleaseManagedInterfaces() noexcept { managed_.Release(); }

    IDTExtensibility2* PrimaryFace() noexcept { return static_cast<IDTExtensibility2*>(this); }
    IRibbonExtensibility* RibbonFace() noexcept { return static_cast<IRibbonExtensibility*>(this); }
    ICustomTaskPaneConsumer* TaskPaneFace() noexcept { return static_cast<ICustomTaskPaneConsumer*>(this); }

private:
    ~ShimAddin() override = default;

    // An activation attempt, every step of it traced.
    HRESULT LoadManaged() noexcept;
    // The failed step traced as an error, all of the managed add-in given back; returns hr.
    HRESULT TraceFailureAndRelease(TraceStage stage, WStringView detail, HRESULT hr, const WChar* nextStep) noexcept;
    HRESULT ActivateThroughRuntime(const WString& moduleDirectory, const WString& assemblyPath,
                                   const WString& typeName);
    HRESULT QueryManagedInterfaces(const WString& typeName) noexcept;

    const AddinSpec spec_;
    ManagedConnect managed_;
};

}  // namespace kestrane
