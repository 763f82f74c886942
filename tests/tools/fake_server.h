#pragma once
// Controls of the fake COM server module (fake_server.cpp) that the smoke
// tests load twice: once through these exports to script it, once by the
// command under test. Both loads share the one module instance.

#include "platform/win32.h"

namespace kestrane {

extern "C" {
// Forgets the script, the call log and any leaked reference.
using FakeServerResetFunction = void (*)();
// The next call named `call` ("OnConnection", "GetIDsOfNames", ...) returns `hr`.
using FakeServerFailFunction = void (*)(const char* call, HRESULT hr);
// Refuses IRibbonExtensibility; or keeps one reference too many on the object.
using FakeServerFlagFunction = void (*)();
// The calls made since the reset, in order, separated by spaces.
using FakeServerCallLogFunction = const char* (*)();
}

}  // namespace kestrane
