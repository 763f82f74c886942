#pragma once
// Creating a host's task pane control: Office asks the module's class
// factory for it by the control's ProgId once the add-in has asked for a
// pane. The control comes from the add-in's own assembly, through the same
// activation helper and into the same domain as the add-in's Connect object,
// so it can reach the add-in's objects.

#include "hosts/host_table.h"

namespace kestrane {

// Creates `host`'s control and hands out its own COM wrapper's answer to
// `riid` in `object` (which must not be null): the wrapper is the control's
// identity, not wrapped by us. Every step is traced under the host; on
// failure `*object` is null, nothing is held and the code says why.
HRESULT CreateTaskPaneControl(const AddinSpec& host, REFIID riid, void** object) noexcept;

}  // namespace kestrane
