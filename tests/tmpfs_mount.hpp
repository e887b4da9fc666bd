// A small tmpfs mounted on an existing directory for the length of a test,
// for the cases that need a file system boundary inside a tree.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <utility>

#include "tests/scratch.hpp"

// Mounts on construction and detaches on destruction. When it cannot be
// mounted, `error` says why, in words fit for GTEST_SKIP().
struct tmpfs_mount {
  std::string name;
  std::string error;
  tmpfs_mount(std::string where, const char* options) : name(std::move(where)) {
    if (!running_as_root()) {
      error = "mounting a tmpfs needs root";
    } else if (mount("tmpfs", name.c_str(), "tmpfs", 0, options) != 0) {
      error = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
  }
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  ~tmpfs_mount() {
    if (error.empty()) {
      umount2(name.c_str(), MNT_DETACH);
    }
  }
};
