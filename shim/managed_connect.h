#pragma once
// What a shim object holds of its managed add-in: the runtime handle that
// keeps the Connect object alive and one reference on each of the
// interfaces it is reached through: four always, and the task pane consumer
// when the add-in implements it. Only activation fills it; forwarding only
// reads it.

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
    // Null for an add-in without task panes, which is no failure.
    ICustomTaskPaneConsumer* TaskPaneConsumer() const noexcept { return taskPaneConsumer_.get(); }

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
    // Optional: a refusal leaves the field empty and is no failure. A failed
    // query hands over no reference, whatever it left in the slot.
    void QueryTaskPaneConsumer() noexcept {
        if (unknown_->QueryInterface(IID_ICustomTaskPaneConsumer, taskPaneConsumer_.put_void()) < 0)
            taskPaneConsumer_.detach();
    }

    // Gives back the task pane consumer, ribbon, extensibility, dispatch and
    // unknown references, in that order, then empties the handle. Holding
    // nothing, it does nothing.
    void Release() noexcept {
        taskPaneConsumer_.reset();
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
    ComPtr<ICustomTaskPaneConsumer> taskPaneConsumer_;
};

}  // namespace kestrane
