#pragma once
// Test control of the Ctrl+C flag.

namespace kestrane {

// Sets or clears the flag as Ctrl+C would.
void SetInterrupted(bool interrupted) noexcept;

}  // namespace kestrane
