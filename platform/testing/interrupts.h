#pragma once
// Test control of the Ctrl+C flag.

// Sets or clears the flag as Ctrl+C would.
namespace kestrane {

void SetInterrupted(bool interrupted) noexcept;

}  // namespace kestrane
