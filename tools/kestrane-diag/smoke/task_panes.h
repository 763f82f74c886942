#pragma once
// What a smoke run learns of the task panes an add-in asks Office for: each
// pane's id, title and visibility as the add-in left them, and where its
// control came from.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace kestrane::diag {

// The class registered for a control's id, as COM finds it: the user's
// registration over the machine's, in this process's registry view.
struct RegisteredClass {
    std::optional<CLSID> clsid;
    std::string clsidText;          // "{...}"; empty without a class
    std::optional<WString> module;  // its InprocServer32, variables expanded as COM expands them
};
// Looks up a control's id: a ProgId, or a CLSID in braces.
using ClassFinder = std::function<RegisteredClass(const WString& axId)>;
// The next step the DLL suggested in its latest traced step, when that step
// is an error with the code `hr`; empty otherwise. Only the trace's snapshot
// keeps it, and the DLL's next steps overwrite it.
using NextStepReader = std::function<std::string(HRESULT hr)>;

enum class ControlOrigin {
    ThisModule,     // created by the DLL smoke plays, which its registration names
    NotRegistered,  // no class under that id
    NoServer,       // a class without an InprocServer32
    OtherModule,    // the class is registered to another DLL
    NotCreated,     // this DLL's class, but creating it failed
};

struct PaneControl {
    ControlOrigin origin = ControlOrigin::NotRegistered;
    HRESULT hr = S_OK;  // the creation's code, or what CreateCTP answers without one
    std::string clsid;  // empty when the id names no class
    std::string registeredModule;
    std::string failedCall;   // the export or method that failed, for NotCreated
    std::string dllNextStep;  // what the DLL's trace suggested then, for NotCreated
};

struct TaskPaneReport {
    std::string axId;  // the ProgId (or CLSID) the add-in asked for
    std::string title;
    bool visible = false;  // as the add-in left it; Office's panes start hidden
    PaneControl control;
    std::vector<std::string> unknownMembers;  // pane members the add-in asked for by name that the stand-in lacks
    size_t callsBefore = 0;                   // the session's calls before the add-in asked for the pane
    bool Failed() const { return control.origin != ControlOrigin::ThisModule; }
};

// How far Office's pane factory got: never offered (the run stopped
// before), refused (the object does not answer the consumer face) or given.
enum class PaneFactoryState { NotOffered, Refused, Given };

struct TaskPaneSummary {
    bool hostHasTaskPanes = false;  // the definition names a control for the host
    PaneFactoryState factory = PaneFactoryState::NotOffered;
    std::vector<TaskPaneReport> panes;
};

}  // namespace kestrane::diag
