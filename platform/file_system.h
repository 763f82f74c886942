#pragma once

#include "platform/text.h"

// True only when a regular file exists at `path`.
bool FileExists(const WString& path) noexcept;
