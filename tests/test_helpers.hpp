// For the unit tests beside the modules: running a piece of code in a forked
// child whose standard streams are captured, so that routines that exit or
// write to the process's own streams can be checked. The scratch fixture
// comes from the tests' shared scratch module.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/error.hpp"
#include "tests/scratch.hpp"

struct child_result {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

enum class child_stdout { captured, full_device, with_stderr };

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
  result.out = file_contents(out_name);
  result.err = file_contents(err_name);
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

inline std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}
