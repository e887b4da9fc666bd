// Running the built programs in command-line tests, and the fixtures they
// work in.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

// What to run and how. Every run gets a clean environment: PATH, HOME and
// LC_ALL=C, plus `env`. SIMPLE_BACKUP_SUFFIX, VERSION_CONTROL and
// POSIXLY_CORRECT are absent unless `env` sets them.
struct run_request {
  std::string program;                       // "dupo", "erado", "nidus", or an absolute path
  std::vector<std::string> args;             // argv[1] onwards
  std::optional<std::string> argv0;          // default: the program's own path
  std::string cwd;                           // default: the fixture's scratch directory
  std::string input;                         // bytes on standard input
  bool input_is_tty = false;                 // standard input is a pseudo-terminal
  bool close_input = true;                   // on a terminal: end of input after `input`
  std::vector<std::pair<std::string, std::string>> env;
  mode_t umask = 022;
  bool unprivileged = false;                 // run as an unprivileged user when root
  std::string stdout_file;                   // redirect standard output here (say "/dev/full")
  // System-call faults through strace, each an -e inject= argument such as
  // "openat:error=EACCES:when=2", optionally limited to calls naming
  // `fault_paths` (strace -P).
  std::vector<std::string> faults;
  std::vector<std::string> fault_paths;
  // Library-level faults through the test-only LD_PRELOAD injector, as
  // CORVALE_FAULTS entries (see tests/fault/inject.c).
  std::vector<std::string> library_faults;
  int timeout_seconds = 60;
};

struct run_result {
  int status = -1;         // exit status; 128 + signal when killed
  std::string out;         // standard output
  std::string err;         // standard error (the terminal's echo is not included)
  bool timed_out = false;
};

run_result run_program(const run_request& request);

// Absolute path of a built program.
std::string program_path(std::string_view program);

bool running_as_root();
// The user and group that `unprivileged` runs use (nobody/nogroup).
uid_t unprivileged_uid();
gid_t unprivileged_gid();
// Gives `path` and everything below it to the unprivileged user.
void give_to_unprivileged(const std::string& path);

// A fresh scratch directory per test, removed afterwards; runs start in it.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(std::string_view relative) const;  // absolute name inside the scratch dir
  void write_file(std::string_view relative, std::string_view content, mode_t mode = 0644);
  std::string read_file(std::string_view relative) const;
  void make_dir(std::string_view relative, mode_t mode = 0755);
  bool exists(std::string_view relative) const;  // lstat succeeds
  mode_t mode_of(std::string_view relative) const;  // permission and set-ID bits

  // Runs `program` with `args` in the scratch directory; `request` supplies
  // anything else (its program and args are replaced).
  run_result run(std::string_view program, std::vector<std::string> args,
                 run_request request = {}) const;

  std::string dir;  // absolute; traversable by the unprivileged user
};
