// Sharing file data between two files inside the file system (a clone),
// where the host and the file system offer it.
#pragma once

// Makes the whole of `dest_fd`'s file share the data of `source_fd`'s, as a
// copy-on-write clone: afterwards the destination reads as the source,
// holes included, and takes no new space. Both are regular files, the
// destination open for writing. Returns 0, or -1 with errno set when the
// file system or host cannot clone these two files (EXDEV across file
// systems; EOPNOTSUPP, ENOTTY, EINVAL or ENOSYS where cloning is not
// offered; EPERM, EBADF and the like); the destination is then unchanged.
[[nodiscard]] int clone_file_data(int dest_fd, int source_fd);
