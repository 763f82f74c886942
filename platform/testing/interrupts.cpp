/*
 * Lets a test raise or clear the interrupt flag directly, without a real Ctrl+C.
 */
#include "platform/testing/interrupts.h"

#include "platform/interrupt_flag.h"

namespace kestrane {

#ifdef _WIN32
void SetInterrupted(bool interrupted) noexcept { g_interruptFlag = interrupted; }
#else
void SetInterrupted(bool interrupted) noexcept { g_interruptFlag = interrupted ? 1 : 0; }
#endif

}  // namespace kestrane
