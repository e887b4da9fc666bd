// For the unit tests beside the modules: running a piece of code in a forked
// child whose standard streams are captured, so that routines that exit or
// write to the process's own streams can be checked; and a fixture that
// works inside a fresh scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/error.hpp"

struct child_result {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

enum class child_stdout { captured, full_device, with_stderr };

inline std::string read_whole_file(const std::string& name) {
  std::string text;
  if (std::FILE* file = std::fopen(name.c_str(), "rb")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

// Runs `body` in a child with tool_name "t". When `body` returns, the child
// flushes its streams and ends with status 0 without running exit handlers;
// a body may also end the child itself.
inline child_result run_in_child(const std::function<void()>& body,
                                 child_stdout where = child_stdout::captured) {
  char out_name[] = "/tmp/support-test-out.XXXXXX";
  char err_name[] = "/tmp/support-test-err.XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  EXPECT_GE(out_fd, 0);
  EXPECT_GE(err_fd, 0);

  // Nothing the parent buffered may be written again by the child.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int target = out_fd;
    if (where == child_stdout::full_device) target = open("/dev/full", O_WRONLY);
    if (where == child_stdout::with_stderr) target = err_fd;
    dup2(target, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    tool_name = "t";
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }

  child_result result;
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                         : 128 + WTERMSIG(wait_status);
  result.out = read_whole_file(out_name);
  result.err = read_whole_file(err_name);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  return result;
}

// The words separated by single blanks, for compact tables and traces.
inline std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// The unprivileged account, for checks that root would bypass.
inline uid_t nobody_uid() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}
inline gid_t nobody_gid() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? entry->pw_gid : 65534;
}

inline std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Each test runs in a fresh scratch directory (searchable by everyone, for
// checks as the unprivileged user) and returns to where it started.
class scratch_dir_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start = current_directory();
    char name[] = "/tmp/support-scratch.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    ASSERT_EQ(chmod(name, 0755), 0);
    ASSERT_EQ(chdir(name), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(start.c_str()), 0);
    remove_tree(dir);
  }

  // Tests may leave directories without permissions; give them back first.
  static void remove_tree(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(name, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(name, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(name, ignored);
  }

  std::string start;
  std::string dir;
};
