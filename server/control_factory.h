#pragma once
// The class factory of a host's task pane control. Like the add-in's
// factory, a live one keeps the module loaded.

#include "hosts/host_table.h"
#include "platform/com_object.h"

namespace kestrane {

class TaskPaneControlFactory final : public ComObject<IClassFactory> {
public:
    // `host` has a task pane control.
    explicit TaskPaneControlFactory(const AddinSpec& host) noexcept : host_(host) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outerUnknown, REFIID riid, void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~TaskPaneControlFactory() override = default;

    const AddinSpec host_;
};

}  // namespace kestrane
