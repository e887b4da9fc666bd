// File systems mounted on an existing directory for the length of a test:
// a small tmpfs, for the cases that need a file system boundary inside a
// tree, or a directory bound there, for the cases that reach one
// directory by two names.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <utility>

#include "tests/scratch.hpp"

// Mounts on construction and detaches on destruction. When it cannot be
// mounted, `error` says why, in words fit for GTEST_SKIP(): `needs_root`
// for a normal user, else `refused` with the system's reason.
struct scoped_mount {
  std::string name;
  std::string error;
  scoped_mount(const char* source, std::string where, const char* type, unsigned long flags,
               const char* options, const char* needs_root, const char* refused)
      : name(std::move(where)) {
    if (!running_as_root()) {
      error = needs_root;
    } else if (mount(source, name.c_str(), type, flags, options) != 0) {
      error = std::string(refused) + ": " + std::strerror(errno);
    }
  }
  scoped_mount(const scoped_mount&) = delete;
  scoped_mount& operator=(const scoped_mount&) = delete;
  ~scoped_mount() {
    if (error.empty()) {
      umount2(name.c_str(), MNT_DETACH);
    }
  }
};

struct tmpfs_mount : scoped_mount {
  tmpfs_mount(std::string where, const char* options)
      : scoped_mount("tmpfs", std::move(where), "tmpfs", 0, options, "mounting a tmpfs needs root",
                     "cannot mount a tmpfs here") {}
};

// The directory `what` bound at `where` too.
struct bind_mount : scoped_mount {
  bind_mount(const std::string& what, std::string where)
      : scoped_mount(what.c_str(), std::move(where), nullptr, MS_BIND, nullptr,
                     "a bind mount needs root", "cannot bind-mount here") {}
};
