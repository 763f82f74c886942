// The floor for Kestrane.dll's load time: a COM server that does nothing but
// hand out a class factory and an object, linked as Kestrane.dll is and
// importing the same system DLLs, so that what the loader does for any such
// module (mapping, imports, the C runtime's start) is measured on its own.

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdlib>
#include <new>

namespace kestrane {

namespace {

LONG g_objects = 0;

class FloorObject final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            InterlockedDecrement(&g_objects);
            std::free(this);
        }
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        FloorObject* object = New();
        if (object == nullptr) return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    static FloorObject* New() {
        void* memory = std::malloc(sizeof(FloorObject));
        if (memory == nullptr) return nullptr;
        InterlockedIncrement(&g_objects);
        return new (memory) FloorObject();
    }

private:
    LONG refs_ = 1;
};

// One call into each system DLL Kestrane.dll imports, so that the loader
// binds the same set; never reached with these arguments.
void TouchImports(HMODULE module) {
    if (module != nullptr) return;
    RegCloseKey(nullptr);
    SysStringLen(nullptr);
    CoTaskMemFree(nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        TouchImports(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID, REFIID riid, LPVOID* ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    FloorObject* factory = FloorObject::New();
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

STDAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

}  // namespace kestrane
