#pragma once
// Controls of the fake COM server module (fake_server.cpp) that the smoke
// tests load twice: once through these exports to script it, once by the
// command under test. Both loads share the one module instance.

#include "platform/win32.h"

namespace kestrane {

extern "C" {
// Forgets the script, the call log and any leaked reference.
using FakeServerResetFunction = void (*)();
// The next call named `call` ("OnConnection", "GetIDsOfNames", ...) returns
// `hr`; "*": every call on the add-in object does, as an add-in whose
// activation fails answers every call.
using FakeServerFailFunction = void (*)(const char* call, HRESULT hr);
// Refuses IRibbonExtensibility; or keeps one reference too many on the object.
using FakeServerFlagFunction = void (*)();
// The ribbon XML GetCustomUI returns from now on (UTF-8); the reset brings
// back the default, a button whose onAction is OnKestraneButton.
using FakeServerRibbonXmlFunction = void (*)(const char* xml);
// The calls made since the reset, in order, separated by spaces.
using FakeServerCallLogFunction = const char* (*)();
// From now on the object answers ICustomTaskPaneConsumer, keeps the factory
// and in OnStartupComplete asks it for a pane of `axId` (null: a null BSTR)
// titled `title`, then sets the pane's Visible when `visible` and its `Width`
// when `width`, and reads its ContentControl. "CreateControl" fails the
// control's creation (FakeServerFail).
using FakeServerAskForPaneFunction = void (*)(const char* axId, const char* title, bool visible, bool width);
// CreateCTP once more on the factory the object was given and kept, as an
// add-in that outlives Office's session would: its result.
using FakeServerCreatePaneLateFunction = HRESULT (*)();
}

// The fake's task pane control class, which it serves beside the add-in's.
inline constexpr char kFakeControlClsid[] = "{6B1C2D3E-4F50-4A61-8B72-93A4B5C6D7E8}";

}  // namespace kestrane
