#pragma once
// The module's exports. On Windows objbase.h declares them and the module
// definition file exports them undecorated.

#include "platform/win32.h"

// The exports keep the system's names, outside our namespace.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
#endif
