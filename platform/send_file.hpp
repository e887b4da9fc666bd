// Moving file data inside the system, without a pass through the
// program's memory, where the host offers a call for it.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Moves up to `count` bytes from the current position of `source_fd` to
// the current position of `dest_fd`, advancing both, every byte written to
// the destination as it is (no holes, no shared blocks). Returns the
// number moved, 0 at the end of the source, or -1 with errno set, ENOSYS
// where the host has no such call; the caller then moves the data itself
// from where this stopped.
[[nodiscard]] ssize_t send_file_data(int dest_fd, int source_fd, std::size_t count);
