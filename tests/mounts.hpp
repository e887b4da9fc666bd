// Small file systems mounted for the length of one test, as root: a tmpfs
// of a chosen size, or an image file made with its mkfs and mounted
// through a loop device. Each says in `error` why it could not be had, for
// the test to skip with; unmounted when it goes out of scope, so make one
// inside the test body, before the scratch directory is removed.
#pragma once

#include <string>
#include <vector>

// Runs `argv` (found on PATH) with its output dropped; its exit status,
// 127 when it could not start.
int run_quietly(const std::vector<std::string>& argv);

// A tmpfs of `size` bytes on the directory `point`.
class tmpfs_mount {
 public:
  tmpfs_mount(const std::string& point, long size);
  tmpfs_mount(const tmpfs_mount&) = delete;
  tmpfs_mount& operator=(const tmpfs_mount&) = delete;
  ~tmpfs_mount();

  std::string error;  // empty once mounted

 private:
  std::string point_;
};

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
