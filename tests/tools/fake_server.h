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
}

}  // namespace kestrane
