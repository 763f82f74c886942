#pragma once
// The Office hosts this module serves (one to three, from the product
// definition), one record per class identifier: what COM, the managed add-in
// and Office each know the host by.

#include "platform/win32.h"

namespace kestrane {

// The ActiveX control of a host's custom task panes, served by this module
// from the host's managed assembly, so no other registration points at the
// runtime and the control shares the add-in's objects.
struct TaskPaneControlSpec {
    CLSID clsid;
    const WChar* progId;
    const WChar* managedTypeName;
};

struct AddinSpec {
    CLSID clsid;
    const WChar* hostTag;
    const WChar* progId;
    const WChar* friendlyName;
    const WChar* managedAssemblyFile;
    const WChar* managedTypeName;
    const WChar* officeApp;  // Word: its key below Software\Microsoft\Office
    const WChar* ribbonId;   // what Office passes to GetCustomUI
    // Null for a host without task panes: its object then answers no task
    // pane interface and the module serves no control class for it.
    const TaskPaneControlSpec* taskPaneControl;
};

// CLSID_<tag>, <tag>_SPEC and kAllHosts, from the product definition.
#include "kestrane_host_records.h"

// Where the host's managed assembly must lie: `folder` (the shim module's
// own, without a trailing separator) joined with its file name.
WString AssemblyPathIn(WStringView folder, const AddinSpec& spec);

// The record whose class identifier equals `clsid` on all 16 bytes, or null.
const AddinSpec* ResolveSpec(REFCLSID clsid) noexcept;

// Whether `host` has task panes (a control the module serves).
bool HasTaskPanes(const AddinSpec& host) noexcept;

// The record whose task pane control's class identifier equals `clsid` on
// all 16 bytes, or null.
const AddinSpec* ResolveControlHost(REFCLSID clsid) noexcept;

}  // namespace kestrane
