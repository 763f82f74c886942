#pragma once
// An Office start played against a COM server through its exports alone:
// the calls Office makes, in Office's order, each with its result and time.

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/xml_document.h"
#include "tools/kestrane-diag/cli/host_choice.h"
#include "tools/kestrane-diag/smoke/ribbon_callbacks.h"
#include "tools/kestrane-diag/smoke/task_panes.h"

namespace kestrane::diag {

struct SmokeStep {
    std::string call;           // "IDTExtensibility2::OnConnection"
    std::optional<HRESULT> hr;  // none for calls that give no result code
    double milliseconds = 0;
    std::string note;  // what came back besides the code, or why it failed
    bool failed = false;
    bool skipped = false;  // not made because an earlier call gave nothing to call it on
};

struct SmokeOptions {
    const AddinSpec* host;
    WString modulePath;
    WString callbackName;  // asked for with GetIDsOfNames besides the XML's callbacks; empty for none
    // Invoke the callback as a button's onAction, with a stand-in for the
    // ribbon control: `callbackName`, else the XML's first onAction.
    bool click = false;
    // Where a task pane's control is registered; none: nowhere.
    ClassFinder findClass;
    // What the DLL's trace suggests after a failure; none: no trace.
    NextStepReader readNextStep;
};

struct SmokeResult {
    std::vector<SmokeStep> steps;
    DWORD loadError = 0;                    // the system's error code when the module did not load
    std::optional<std::string> ribbonXml;   // as GetCustomUI gave it, UTF-8
    std::optional<XmlParseError> xmlError;  // when that XML is not well-formed
    std::vector<RibbonCallback> callbacks;  // the XML's, then the one named on the command line
    TaskPaneSummary taskPanes;
};

// Loads the module, makes every call and unloads it. Never throws past a
// failed call: each failure is a step.
SmokeResult PlayOfficeStart(const SmokeOptions& options);

}  // namespace kestrane::diag
