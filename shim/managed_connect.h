#pragma once
// What a shim object holds of its managed add-in: the runtime handle that
// keeps the Connect object alive and one reference on each of the four
// interfaces it is reached through. Only activation fills it; forwarding
// only reads it.

#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/managed_object_handle.h"

namespace kestrane {

class ManagedConnect {
public:
    ManagedConnect() noexcept = default;
    ~ManagedConnect() { Release(); }
    ManagedConnect(const ManagedConnect&) = delete;
    ManagedConnect& operator=(const ManagedConnect&) = delete;

    // The three forwarding interfaces are held: the add-in is activated.
    bool Ready() const noexcept { return extensibility_ && ribbon_ && dispatch_; }
    IDTExtensibility2* Extensibility() const noexcept { return extensibility_.get(); }
    IRibbonExtensibility* Ribbon() const noexcept { return ribbon_.get(); }
    IDispatch* Dispatch() const noexcept { return dispatch_.get(); }

    // Takes over what the runtime handed out, whatever else the attempt
    // reported, so that a failure afterwards gives it back.
    void Adopt(void* objectHandle, IUnknown* unknown) noexcept {
        object_.SetTarget(objectHandle);
        unknown_.attach(unknown);
    }
    bool HoldsObject() const noexcept { return object_.HasTarget(); }
    bool HoldsUnknown() const noexcept { return static_cast<bool>(unknown_); }

    // Ask the held IUnknown for one forwarding interface, into its field.
    HRESULT QueryExtensibility() noexcept {
        return unknown_->QueryInterface(IID_IDTExtensibility2, extensibility_.put_void());
    }
    HRESULT QueryRibbon() noexcept { return unknown_->QueryInterface(IID_IRibbonExtensibility, ribbon_.put_void()); }
    HRESULT QueryDispatch() noexcept { return unknown_->QueryInterface(IID_IDispatch, dispatch_.put_void()); }

    // Gives back the ribbon, extensibility, dispatch and unknown references,
    // in that order, then empties the handle. Holding nothing, it does nothing.
    void Release() noexcept {
        ribbon_.reset();
        extensibility_.reset();
        dispatch_.reset();
        unknown_.reset();
        object_.Clear();
    }

private:
    ManagedObjectHandle object_;
    ComPtr<IUnknown> unknown_;
    ComPtr<IDispatch> dispatch_;
    ComPtr<IDTExtensibility2> extensibility_;
    ComPtr<IRibbonExtensibility> ribbon_;
};

}  // namespace kestrane
