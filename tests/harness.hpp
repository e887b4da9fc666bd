// Running the built programs in command-line tests, and the fixtures they
// work in.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// What to run and how. Every run gets a clean environment:
// PATH=/usr/bin:/bin, HOME=/nonexistent, LC_ALL=C and sanitizer settings
// that work under strace and LD_PRELOAD (ASAN_OPTIONS, UBSAN_OPTIONS), plus
// `env`, which may override any of them. SIMPLE_BACKUP_SUFFIX,
// VERSION_CONTROL and POSIXLY_CORRECT are absent unless `env` sets them.
// Standard output and error are pipes unless `stdout_file` is given; the
// program runs in its own process group, killed when `timeout_seconds`
// pass (a safety net against hangs, never a measure).
//
// System-call names for `faults` on this host (x86-64 glibc), as a program
// compiled here makes them:
//   open, creat, fopen          => openat
//   stat, lstat, fstat, fstatat => newfstatat (lstat adds AT_SYMLINK_NOFOLLOW)
//   utime, utimes               => utimensat
//   mknod, mkfifo               => mknodat
//   faccessat with flags        => faccessat2
//   pathconf(_PC_NAME_MAX)      => statfs
//   opendir                     => openat (plus newfstatat), readdir => getdents64,
//   closedir                    => close
//   mkdir, rmdir, unlink, rename, link, symlink, readlink, chmod, chown,
//   lchown, chdir, fchdir, access, read, write, close, lseek, ftruncate,
//   fsync, umask                => the call of the same name
// strace matches `fault_paths` against the name as the program passes it:
// an absolute entry does not match a relative name (a relative entry is
// also matched in its absolute form). Calls on a descriptor match by the
// descriptor's absolute name. Start-up (the dynamic linker, a sanitizer
// runtime) makes calls too, so pair `when=N` with `fault_paths`, or sweep N.
struct run_request {
  std::string program;                       // "dupo", "erado", "nidus", or an absolute path
  std::vector<std::string> args;             // argv[1] onwards
  std::optional<std::string> argv0;          // default: the program's own path; not with `faults`
  std::string cwd;                           // default: the fixture's scratch directory
  std::string input;                         // bytes on standard input
  bool input_is_tty = false;                 // standard input is a pseudo-terminal
  bool close_input = true;                   // on a terminal: end of input after `input`
  std::vector<std::pair<std::string, std::string>> env;
  mode_t umask = 022;
  bool unprivileged = false;                 // run as unprivileged_uid()/gid() when root
  std::string stdout_file;                   // redirect standard output here (say "/dev/full")
  // System-call faults through strace, each the value of an -e inject=
  // argument such as "openat:error=EACCES:when=2", optionally limited to
  // calls naming `fault_paths` (strace -P). strace's own notes are dropped
  // from `err`.
  std::vector<std::string> faults;
  std::vector<std::string> fault_paths;
  // Library-level faults through the test-only LD_PRELOAD injector, as
  // CORVALE_FAULTS entries "CALL:ERRNO[:when=N[+]][:path=PATH]" or
  // "pathconf:value=LIMIT[...]" (tests/fault/inject.c lists the calls and
  // what cannot be reached). A malformed entry ends the run with status 125.
  std::vector<std::string> library_faults;
  // When set, the injector is preloaded (with or without `library_faults`)
  // and writes "CALL COUNT" lines for every call it wraps to this file when
  // the program exits: the calls a fault sweep can fail, one by one.
  std::string fault_count_file;
  int timeout_seconds = 60;
};

struct run_result {
  int status = -1;         // exit status; 128 + signal when killed; 127 and a
                           // "harness: " line on `err` when it could not start
  std::string out;         // standard output
  std::string err;         // standard error (the terminal's echo is not included)
  bool timed_out = false;
};

// Runs the program and waits for it. Failures of the harness itself (pipes,
// fork, a run that hits its timeout) are reported as test failures.
run_result run_program(const run_request& request);

// Absolute path of a built program. As root, that is its copy in a private
// temporary folder which the unprivileged user can reach wherever the build
// tree is; the copy goes when the test process ends.
std::string program_path(std::string_view program);

bool running_as_root();
// The user and group that `unprivileged` runs use: nobody/nogroup (65534
// when the names are unknown) when root, else the current user and group.
uid_t unprivileged_uid();
gid_t unprivileged_gid();
// Gives `path` and everything below it (links themselves, not followed) to
// the unprivileged user; does nothing when not root.
void give_to_unprivileged(const std::string& path);

// The whole content of the file `name`; a test failure (and "") when it
// cannot be read.
std::string file_contents(const std::string& name);

// A fresh scratch directory per test (mode 0755 under the system temp
// directory; the test process's umask is set to 022), removed afterwards
// even when tests left parts of it shut; runs start in it. Helpers take
// names relative to it (absolute names are used as they are) and report
// failures as test failures.
class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string path(std::string_view relative) const;  // absolute name inside the scratch dir
  void write_file(std::string_view relative, std::string_view content, mode_t mode = 0644);
  std::string read_file(std::string_view relative) const;
  void make_dir(std::string_view relative, mode_t mode = 0755);  // parents too; `mode` on the last
  void make_symlink(std::string_view target, std::string_view relative);  // a link holding `target`
  bool exists(std::string_view relative) const;  // lstat succeeds
  mode_t mode_of(std::string_view relative) const;  // permission and set-ID bits
  struct stat status_of(std::string_view relative) const;  // lstat; zeros when it fails
  // Both times to `seconds` (on a link itself, not its target).
  void set_mtime(std::string_view relative, time_t seconds) const;

  // Runs `program` with `args` in the scratch directory; `request` supplies
  // anything else (its program and args are replaced).
  run_result run(std::string_view program, std::vector<std::string> args,
                 run_request request = {}) const;

  std::string dir;  // absolute; traversable by the unprivileged user
};
