// A file system made on an image file with its mkfs and mounted through a
// loop device for the length of one test, as root (a tmpfs is in
// tests/tmpfs_mount.hpp). It says in `error` why it could not be had, for
// the test to skip with; unmounted when it goes out of scope, so make one
// inside the test body, before the scratch directory is removed.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (found on PATH) with its output dropped; its exit status,
// 127 when it could not start.
int run_quietly(const std::vector<std::string>& argv);

// A file system of `type` made by `mkfs` (from Debian package `package`,
// named when it is missing) on the image file `image` of `size` bytes and
// mounted on the directory `point` through a loop device.
class loop_mount {
 public:
  loop_mount(const std::string& image, const std::string& point, const char* type,
             std::vector<std::string> mkfs, const char* package, long size);
  loop_mount(const loop_mount&) = delete;
  loop_mount& operator=(const loop_mount&) = delete;
  ~loop_mount();

  std::string error;  // empty once mounted

 private:
  std::string attach_and_mount(int image_fd, const char* type);

  std::string point_;
  bool mounted_ = false;
};
