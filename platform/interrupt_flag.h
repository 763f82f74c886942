#pragma once
// The flag Ctrl+C sets once CatchInterrupt() ran, and Interrupted() reads.
// Besides the handler, only the platform testing library writes it, as
// Ctrl+C would.

#ifdef _WIN32
#include <atomic>
#else
#include <csignal>
#endif

namespace kestrane {

#ifdef _WIN32
extern std::atomic<bool> g_interruptFlag;
#else
extern volatile std::sig_atomic_t g_interruptFlag;
#endif

}  // namespace kestrane
