#pragma once
// The one include through which the core reaches Win32 and COM. On Windows
// these are the system's own headers; on Linux, this folder's posix layer.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#else
#include "platform/posix/win32_api.h"
#include "platform/posix/win32_types.h"
#endif

#include "platform/text.h"
