#pragma once
// kestrane-diag as a library: one command line in, its output and exit code out.

#include <ostream>
#include <string>
#include <vector>

namespace kestrane::diag {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command ran and something failed
inline constexpr int kExitUsage = 2;   // bad arguments, unknown command or host

// The product version the tool was built with, from the project's one definition.
std::string ProductVersion();

// `args` are the arguments after the program name, UTF-8. Results go to
// `out`, errors and warnings to `err`.
int RunDiag(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kestrane::diag
