#pragma once
// Owner of one file descriptor; -1 is the empty state, as open() gives it
// on failure.

#include <unistd.h>

#include "platform/unique_resource.h"

namespace kestrane {

inline bool CloseDescriptor(int fd) noexcept { return ::close(fd) == 0; }

using UniqueFd = UniqueResource<int, &CloseDescriptor, -1>;

}  // namespace kestrane
