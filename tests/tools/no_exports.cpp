// A loadable module that is not a COM server: it exports neither entry point.

namespace kestrane {

#ifdef _WIN32
extern "C" __declspec(dllexport) int NotAComServer() { return 1; }
#else
extern "C" __attribute__((visibility("default"))) int NotAComServer() { return 1; }
#endif

}  // namespace kestrane
