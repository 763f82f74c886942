#pragma once
// A task pane's control created as Office creates it: its id looked up in
// the class registration, and the class made in process by the DLL that
// registration names, through its DllGetClassObject, as COM does once it has
// found the DLL. Only the DLL smoke plays is ever called.

#include "platform/com_ptr.h"
#include "platform/win32.h"
#include "tools/kestrane-diag/smoke/task_panes.h"

namespace kestrane::diag {

using GetClassObjectFunction = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);

struct ControlSource {
    const ClassFinder* findClass;  // null: nothing is registered
    WString modulePath;            // the DLL smoke plays
    GetClassObjectFunction getClassObject;
    const NextStepReader* readNextStep;  // null: no trace to read
};

// How it went; `control` holds the control's IUnknown when it came from the DLL.
PaneControl CreatePaneControl(const ControlSource& source, const WString& axId, ComPtr<IUnknown>& control);

}  // namespace kestrane::diag
