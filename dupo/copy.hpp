// The copy engine's public face: the entry that copies one source name to
// one destination name.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include "dupo/copy_run.hpp"
#include "dupo/settings.hpp"

// Copies `source` to `dest`. `dest_absent` tells that the destination is
// known not to exist. `run` keeps what the run learns from one copy to the
// next. Reports every failure itself. Returns true when everything was
// copied, false when anything failed.
[[nodiscard]] bool copy_path(const char* source, const char* dest, bool dest_absent,
                             const copy_settings& settings, copy_run& run);

// A directory the driver holds open, with its device and inode; AT_FDCWD
// for none.
struct held_directory {
  int fd = AT_FDCWD;
  dev_t device = 0;
  ino_t inode = 0;
};

// copy_path with the destination reached as `dest_name` relative to
// `dest_dir` (its last component when the directory is held); `dest` is its
// full name, for messages.
[[nodiscard]] bool copy_path_at(const char* source, const held_directory& dest_dir,
                                const char* dest_name, const char* dest, bool dest_absent,
                                const copy_settings& settings, copy_run& run);
