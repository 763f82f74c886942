#pragma once
// Test control of alternate data streams (file_system.h): what a browser
// does when it marks a download.

#include <string>

#include "platform/text.h"

namespace kestrane {

// Creates or replaces the stream. True on success; false, with nothing
// written, when something other than a regular file stands in its place.
bool WriteFileStream(const WString& path, WStringView stream, const std::string& bytes) noexcept;

}  // namespace kestrane
