#pragma once
// The flag Ctrl+C sets once CatchInterrupt() ran, and Interrupted() reads.
// Besides the handler, only the platform testing library writes it, as
// Ctrl+C would.

#ifdef _WIN32
#include <atomic>
extern std::atomic<bool> g_interruptFlag;
#else
#include <csignal>
extern volatile std::sig_atomic_t g_interruptFlag;
#endif
