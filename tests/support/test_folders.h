#pragma once
// Folders and files of the build machine as a test program sees them, on
// Linux and under Wine alike: the suites that lay out installations of the
// module share them.

#include <filesystem>
#include <string>

namespace kestrane {

// A file the build names by its path on the build machine, as this process
// sees it (under Wine, on the drive that maps the build machine's root).
std::filesystem::path BuildFile(const char* buildPath);
// A path as UTF-8, the form the trace reader gives details in.
std::string Utf8(const std::filesystem::path& path);

// A fresh folder for one case's installation, named after `kind`: below the
// user's temporary folder, with spaces in its name as under "Program Files"
// (under Windows "<kind> x64\install 0", and what earlier cases of this
// bitness left there goes first), or a new /tmp/kestrane-<kind>-XXXXXX.
// Empty when none could be made.
std::filesystem::path NewTestFolder(const std::string& kind);

// Removes `folder` and what it holds, passing over what cannot go: a Windows
// process cannot delete an assembly its runtime has mapped until it ends,
// and the next case's NewTestFolder removes it then.
void RemoveTestFolder(const std::filesystem::path& folder);

}  // namespace kestrane
