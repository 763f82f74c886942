#pragma once
// What the posix file layer and its test writers share about files.

#include <string>

#include "platform/text.h"

namespace kestrane {

// A stream lives beside its file as "<file>:<stream>", as Wine keeps one.
std::string StreamPath(const WString& path, WStringView stream);

// Writes all of `bytes` to `fd`, across short writes and interruptions.
bool WriteAll(int fd, const std::string& bytes);

}  // namespace kestrane
