#pragma once
// An Office start played against a COM server through its exports alone:
// the calls Office makes, in Office's order, each with its result and time.

#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tools/kestrane-diag/cli/host_choice.h"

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
    WString callbackName;  // asked for with GetIDsOfNames
    bool click = false;    // then invoked as a button's onAction, with a stand-in for the ribbon control
};

// Loads the module, makes every call and unloads it. Never throws past a
// failed call: each failure is a step.
std::vector<SmokeStep> PlayOfficeStart(const SmokeOptions& options);

}  // namespace kestrane::diag
