// The C++ runtime's default terminate handler prints the type of the
// exception that ended the process, and for that links the runtime's whole
// symbol demangler, about 45 KB of Kestrane.dll. Nothing of ours lets an
// exception escape, and inside Office there is no console to print to, so
// the handler that takes its place only ends the process, as the default
// one does after printing. It must be an object of the module itself: the
// linker takes it before it searches the C++ runtime's library.

#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
