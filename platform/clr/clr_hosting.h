/*
 * Supplies the identifiers and vtable shapes with which ClrHost::Start gets from mscoree.dll to a
 * running CLR. The exported function, cast to CLRCreateInstanceFunction, gives an ICLRMetaHost;
 * its GetRuntime gives an ICLRRuntimeInfo for one version; that object's GetInterface gives the
 * ICLRRuntimeHost that starts the runtime and runs managed methods. Each step fills an untyped
 * out-pointer, so the IID passed and the type of the receiving pointer must name the same
 * interface; the compiler cannot check the pairing.
 */
#pragma once
// The part of the CLR hosting API (metahost.h) that mingw-w64 lacks, declared
// from Microsoft's documentation: CLRCreateInstance, ICLRMetaHost and
// ICLRRuntimeInfo, in their documented slot order. ICLRRuntimeHost comes from
// mingw's mscoree.h.

#include "platform/win32.h"

#include <mscoree.h>

namespace kestrane {

inline constexpr CLSID kClsidClrMetaHost = {
    0x9280188D, 0x0E8E, 0x4867, {0xB3, 0x0C, 0x7F, 0xA8, 0x38, 0x84, 0xE8, 0xDE}};
inline constexpr IID kIidClrMetaHost = {0xD332DB9E, 0xB9B3, 0x4125, {0x82, 0x07, 0xA1, 0x48, 0x84, 0xF5, 0x32, 0x16}};
inline constexpr IID kIidClrRuntimeInfo = {
    0xBD39D1D2, 0xBA2F, 0x486A, {0x89, 0xB0, 0xB4, 0xB0, 0xCB, 0x46, 0x68, 0x91}};
// Differs from kIidClrRuntimeHost below only in the last digit of the first field, E against C, so
// a swap of the two is easy to overlook and compiles.
inline constexpr CLSID kClsidClrRuntimeHost = {
    0x90F1A06E, 0x7712, 0x4762, {0x86, 0xB5, 0x7A, 0x5E, 0xBA, 0x6B, 0xDB, 0x02}};
inline constexpr IID kIidClrRuntimeHost = {
    0x90F1A06C, 0x7712, 0x4762, {0x86, 0xB5, 0x7A, 0x5E, 0xBA, 0x6B, 0xDB, 0x02}};

using CLRCreateInstanceFunction = HRESULT(WINAPI*)(REFCLSID clsid, REFIID riid, void** ppInterface);

// A call goes by position in the table, not by name, so no method may be removed, added or moved,
// even an uncalled one. Counting from zero, IUnknown takes slots 0 to 2 and GetVersionString slot
// 3, which puts GetInterface, the one ClrHost::Start calls, at slot 9.
struct ICLRRuntimeInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetVersionString(LPWSTR buffer, DWORD* bufferChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeDirectory(LPWSTR buffer, DWORD* bufferChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLoaded(HANDLE process, BOOL* loaded) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadErrorString(UINT resourceId, LPWSTR buffer, DWORD* bufferChars,
                                                      LONG localeId) = 0;
    // LoadLibrary in the documentation; renamed past the Win32 macro of that name.
    virtual HRESULT STDMETHODCALLTYPE LoadRuntimeLibrary(LPCWSTR dllName, HMODULE* module) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProcAddress(LPCSTR procName, void** proc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFCLSID clsid, REFIID riid, void** ppUnk) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLoadable(BOOL* loadable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDefaultStartupFlags(DWORD startupFlags, LPCWSTR hostConfigFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultStartupFlags(DWORD* startupFlags, LPWSTR hostConfigFile,
                                                             DWORD* hostConfigFileChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE BindAsLegacyV2Runtime() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsStarted(BOOL* started, DWORD* startupFlags) = 0;
};

// Only GetRuntime is called; the rest hold their slots.
struct ICLRMetaHost : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetRuntime(LPCWSTR version, REFIID riid, void** runtime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVersionFromFile(LPCWSTR filePath, LPWSTR buffer, DWORD* bufferChars) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateInstalledRuntimes(IEnumUnknown** runtimes) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumerateLoadedRuntimes(HANDLE process, IEnumUnknown** runtimes) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestRuntimeLoadedNotification(void* callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryLegacyV2RuntimeBinding(REFIID riid, void** runtime) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExitProcess(INT32 exitCode) = 0;
};

}  // namespace kestrane
