// Stands for the .NET runtime DLL, which the shipped module must load on
// demand and never import.
namespace kestrane {

extern "C" __declspec(dllexport) int KestraneFakeRuntimeEntry() { return 0; }

}  // namespace kestrane
