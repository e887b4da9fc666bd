// The one scratch-directory fixture of the unit and command-line tests, and
// the file helpers they share: a fresh directory per test, removed
// afterwards whatever the test left in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

bool running_as_root();
// The user and group that checks root would bypass run as: nobody/nogroup
// (65534 when the names are unknown) when root, else the current user and
// group.
uid_t unprivileged_uid();
gid_t unprivileged_gid();

// The whole content of the file `name`; a test failure (and "") when it
// cannot be read.
std::string file_contents(const std::string& name);

// The names in directory `name` but "." and "..", sorted; none when it
// cannot be read.
std::vector<std::string> entries_of(const std::string& name);

// Removes `name` and everything below it, at any depth (walking by changing
// directory, so whole names may be longer than the system allows), first
// giving each directory back its owner's permissions. The working
// directory is the caller's again afterwards.
void remove_tree(const std::string& name);

// Returns to the working directory of its creation, by descriptor, on
// every way out of a scope.
class cwd_guard {
 public:
  cwd_guard();
  cwd_guard(const cwd_guard&) = delete;
  cwd_guard& operator=(const cwd_guard&) = delete;
  ~cwd_guard();

 private:
  int fd_;
};

// A fresh scratch directory per test (mode 0755 under the system temp
// directory, reachable by the unprivileged user; the test process's umask
// is set to 022), removed afterwards even when tests left parts of it shut.
// Helpers take names relative to it (absolute names are used as they are)
// and report failures as test failures.
class scratch_fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(std::string_view relative) const;  // absolute name inside the scratch dir
  void write_file(std::string_view relative, std::string_view content, mode_t mode = 0644);
  std::string read_file(std::string_view relative) const;
  void make_dir(std::string_view relative, mode_t mode = 0755);  // parents too; `mode` on the last
  void make_symlink(std::string_view target, std::string_view relative);  // a link holding `target`
  bool exists(std::string_view relative) const;  // lstat succeeds
  bool is_dir(std::string_view relative) const;  // a directory, links not followed
  mode_t mode_of(std::string_view relative) const;  // permission and set-ID bits
  struct stat status_of(std::string_view relative) const;  // lstat; zeros when it fails
  // Both times to `when`, to the nanosecond (on a link itself, not its
  // target).
  void set_mtime(std::string_view relative, struct timespec when) const;
  // What the symbolic link holds; "<not a link>" when it cannot be read.
  std::string link_contents(std::string_view relative) const;
  std::vector<std::string> entries(std::string_view relative) const;  // entries_of inside

  std::string dir;  // absolute; traversable by the unprivileged user
};

// The scratch fixture for tests that work inside it: the scratch directory
// is the working directory during the test, and the one the test started in
// is current again afterwards, even after a failed assertion.
class scratch_dir_test : public scratch_fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int start_fd_ = -1;
};
