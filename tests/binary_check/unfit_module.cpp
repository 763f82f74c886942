// A module that breaks every rule the check enforces, to prove each rule can
// fail: an extra export, one by ordinal alone, a decorated entry point on
// x86, no DllCanUnloadNow, an import of the runtime DLL, and its symbols.

namespace kestrane {

extern "C" __declspec(dllimport) int KestraneFakeRuntimeEntry();

extern "C" __declspec(dllexport) long __stdcall DllGetClassObject(const void*, const void*, void** out) {
    *out = nullptr;
    return KestraneFakeRuntimeEntry();
}

extern "C" __declspec(dllexport) int KestraneUnfitExtra() { return 1; }

extern "C" int KestraneUnfitByOrdinal() { return 2; }

}  // namespace kestrane
