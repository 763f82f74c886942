#pragma once
// The Win32 functions the core calls, implemented for Linux by this folder.

#include "platform/posix/win32_types.h"

// Registry. HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE exist; keys and value
// names are case-insensitive; results are those Windows documents.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                        const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classChars, void* lastWriteTime);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes);
LSTATUS RegCloseKey(HKEY key);

// Module identity. A null module means the running program, as on Windows.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD capacity);
BOOL DisableThreadLibraryCalls(HMODULE module);

void GetSystemTime(SYSTEMTIME* time);

// Named mutexes, as far as the core uses them: opened unowned by name,
// waited for with a timeout, released, closed. A name stands for one lock per
// user on this machine (a lock file in the user's runtime folder), so threads
// and processes wait for each other alike; a holder that dies gives it up.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL ReleaseMutex(HANDLE mutex);
BOOL CloseHandle(HANDLE handle);

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// BSTR with the Windows layout: a 4-byte byte-length prefix, UTF-16, a terminator.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT chars);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

// Compares ignoring the case of ASCII letters, as the C runtime's does for
// the texts the core compares.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
