// Running the built programs in command-line tests, and the scratch
// fixture that runs them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "tests/scratch.hpp"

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
  bool error_is_tty = false;                 // standard error is a pseudo-terminal (the same
                                             // one as standard input's, if that is one)
  std::vector<std::pair<std::string, std::string>> env;
  mode_t umask = 022;
  // setrlimit(resource, {value, value}) in the child before it starts: a
  // file-size limit, or no core files for a run ended by a dumping signal.
  std::vector<std::pair<int, rlim_t>> limits;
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
  // Called with the program's process number once it runs, before its
  // output is collected: to act on it mid-run (its output waits meanwhile).
  std::function<void(pid_t)> while_running;
};

struct run_result {
  int status = -1;         // exit status; 128 + signal when killed; 127 and a
                           // "harness: " line on `err` when it could not start
  std::string out;         // standard output
  std::string err;         // standard error (the terminal's echo is not included)
  std::string terminal;    // what reached the terminal, with `error_is_tty`
  int signal = 0;          // the signal that ended the program, 0 when it exited
  bool timed_out = false;
};

// Runs the program and waits for it. Failures of the harness itself (pipes,
// fork, a run that hits its timeout) are reported as test failures.
run_result run_program(const run_request& request);

// Absolute path of a built program. As root, that is its copy in a private
// temporary folder which the unprivileged user can reach wherever the build
// tree is; the copy goes when the test process ends.
std::string program_path(std::string_view program);

// Gives `path` and everything below it (links themselves, not followed) to
// the unprivileged user; does nothing when not root.
void give_to_unprivileged(const std::string& path);

// The scratch fixture of the command-line tests: runs start in it.
class scratch_test : public scratch_fixture {
 protected:
  // Runs `program` with `args` in the scratch directory; `request` supplies
  // anything else (its program and args are replaced).
  run_result run(std::string_view program, std::vector<std::string> args,
                 run_request request = {}) const;
};
