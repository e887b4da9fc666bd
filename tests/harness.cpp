// Running the built programs for the command-line tests.
#include "tests/harness.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/unique_fd.hpp"

namespace fs = std::filesystem;

namespace {

using fd_owner = unique_fd;

struct pipe_pair {
  fd_owner read_end;
  fd_owner write_end;
};

pipe_pair make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  return {fd_owner(fds[0]), fd_owner(fds[1])};
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Everything the child needs, prepared before fork: after fork only
// async-signal-safe calls are allowed, so no allocation happens there.
struct exec_plan {
  std::string path;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

void put_env(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  std::string prefix = name + "=";
  for (auto& entry : env) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      entry = prefix + value;
      return;
    }
  }
  env.push_back(prefix + value);
}

std::string join(const std::vector<std::string>& items, char separator) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += separator;
    joined += item;
  }
  return joined;
}

// Private copies of build-tree files in a temporary folder of the test
// process's own: the programs for root's runs, which the unprivileged user
// can then reach wherever the build tree lies (a clone under a 0700 home
// included), and the injector for every run, since LD_PRELOAD splits its
// value at blanks and colons. Made on first use, removed when the test
// process ends.
class runtime_copies {
 public:
  ~runtime_copies() {
    if (folder_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The copy of `file` (made now if need be), or "" with a test failure.
  std::string copy_of(const std::string& file) {
    if (auto found = copies_.find(file); found != copies_.end()) return found->second;
    if (folder_.empty() && !make_folder()) return {};
    fs::path copy = fs::path(folder_) / fs::path(file).filename();
    std::error_code ec;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (!ec)
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec, ec);
    if (ec) {
      ADD_FAILURE() << "harness: copying " << file << " to " << copy << ": " << ec.message();
      return {};
    }
    return copies_[file] = copy.string();
  }

 private:
  bool make_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // The folder's name goes into LD_PRELOAD, which cannot hold a blank
    // or a colon.
    if (ec || base.string().find_first_of(" \t\n:") != std::string::npos) base = "/tmp";
    std::string pattern = (base / "corvale-programs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0711) != 0) {
      ADD_FAILURE() << "harness: mkdtemp " << pattern << ": " << std::strerror(errno);
      return false;
    }
    folder_ = pattern;
    owner_ = ::getpid();
    return true;
  }

  std::string folder_;
  pid_t owner_ = -1;
  std::map<std::string, std::string> copies_;
};

runtime_copies& private_copies() {
  static runtime_copies copies;
  return copies;
}

// A file of the build tree as the program under test reaches it: itself
// when not root, else its reachable copy.
std::string reachable(const std::string& file) {
  if (!running_as_root()) return file;
  return private_copies().copy_of(file);
}

std::string unprivileged_name() {
  struct passwd* pw = ::getpwuid(unprivileged_uid());
  return pw != nullptr ? pw->pw_name : "nobody";
}

exec_plan plan_exec(const run_request& request) {
  exec_plan plan;
  std::string program = program_path(request.program);
  // Other programs of the build tree, such as the harness's probe, are as
  // out of reach as the three.
  const std::string build_tree = fs::path(CORVALE_BIN_DIR).parent_path().string() + "/";
  if (request.unprivileged && program.compare(0, build_tree.size(), build_tree) == 0)
    program = reachable(program);

  plan.env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LC_ALL=C",
              "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
              "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
  for (const auto& [name, value] : request.env) put_env(plan.env, name, value);

  std::vector<std::string> preload;
  if (!request.library_faults.empty() || !request.fault_count_file.empty()) {
    preload = {"LD_PRELOAD=" + private_copies().copy_of(CORVALE_INJECT_LIBRARY),
               "CORVALE_FAULTS=" + join(request.library_faults, ';')};
    if (!request.fault_count_file.empty())
      preload.push_back("CORVALE_FAULT_COUNTS=" + request.fault_count_file);
  }

  if (request.faults.empty()) {
    plan.path = program;
    plan.argv.push_back(request.argv0.value_or(program));
    for (auto& entry : preload) {
      auto eq = entry.find('=');
      put_env(plan.env, entry.substr(0, eq), entry.substr(eq + 1));
    }
  } else {
    if (request.argv0) {
      ADD_FAILURE() << "argv0 cannot be combined with strace faults";
    }
    // strace itself must not load the injector, so it goes to the tracee only.
    plan.path = "/usr/bin/strace";
    plan.argv = {"strace", "-f", "-qq", "-o", "/dev/null"};
    if (request.unprivileged && running_as_root()) {
      plan.argv.push_back("-u");
      plan.argv.push_back(unprivileged_name());
    }
    for (const auto& fault : request.faults) {
      plan.argv.push_back("-e");
      plan.argv.push_back("inject=" + fault);
    }
    for (const auto& fault_path : request.fault_paths) {
      plan.argv.push_back("-P");
      plan.argv.push_back(fault_path);
    }
    for (const auto& entry : preload) {
      plan.argv.push_back("-E");
      plan.argv.push_back(entry);
    }
    plan.argv.push_back("--");
    plan.argv.push_back(program);
  }
  for (const auto& arg : request.args) plan.argv.push_back(arg);
  return plan;
}

std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> pointers;
  for (auto& item : items) pointers.push_back(item.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Child side: report why the run could not start, then end it.
[[noreturn]] void child_fail(int fd, const char* what) {
  int saved = errno;
  const char* prefix = "harness: ";
  const char* text = ::strerror(saved);
  ssize_t ignored = ::write(fd, prefix, std::strlen(prefix));
  ignored = ::write(fd, what, std::strlen(what));
  ignored = ::write(fd, ": ", 2);
  ignored = ::write(fd, text, std::strlen(text));
  ignored = ::write(fd, "\n", 1);
  (void)ignored;
  ::_exit(127);
}

struct child_fds {
  int input = -1;   // becomes fd 0
  int output = -1;  // becomes fd 1
  int error = -1;   // becomes fd 2
  int terminal = -1;  // the pseudo-terminal's slave, when there is one
  bool tty = false;
};

[[noreturn]] void run_child(const run_request& request, const exec_plan& plan,
                            char* const* argv, char* const* envp, const child_fds& fds,
                            uid_t uid, gid_t gid) {
  // The parent ignores SIGPIPE; the program must not inherit that.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  if (::dup2(fds.error, 2) < 0) ::_exit(127);
  if (fds.tty) {
    if (::setsid() < 0) child_fail(2, "setsid");
    if (::ioctl(fds.terminal, TIOCSCTTY, 0) < 0) child_fail(2, "TIOCSCTTY");
  } else {
    ::setpgid(0, 0);
  }
  if (::dup2(fds.input, 0) < 0) child_fail(2, "dup2 stdin");
  if (::dup2(fds.output, 1) < 0) child_fail(2, "dup2 stdout");
  ::syscall(SYS_close_range, 3U, ~0U, 0U);

  ::umask(request.umask);
  for (const auto& [resource, value] : request.limits) {
    const struct rlimit limit {value, value};
    if (::setrlimit(resource, &limit) != 0) child_fail(2, "setrlimit");
  }
  if (!request.cwd.empty() && ::chdir(request.cwd.c_str()) != 0) child_fail(2, "chdir");
  if (request.unprivileged && request.faults.empty() && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0) child_fail(2, "setgroups");
    if (::setgid(gid) != 0) child_fail(2, "setgid");
    if (::setuid(uid) != 0) child_fail(2, "setuid");
  }
  ::execve(plan.path.c_str(), argv, envp);
  child_fail(2, plan.path.c_str());
}

// Once per test process: a write to a program that has gone must not kill
// the runner, and the standard descriptors must be open (a runner started
// without standard input would otherwise hand out descriptor 0 for a pipe,
// which the child's dup2 calls would then clobber).
void prepare_runner() {
  static bool done = [] {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, nullptr);
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
          ::dup2(null_fd, fd);
          ::close(null_fd);
        }
      }
    }
    return true;
  }();
  (void)done;
}

// The terminal side of a pseudo-terminal run: the master stays with the
// parent, the slave (echo off) goes to the child as its standard input.
struct terminal {
  fd_owner master;
  fd_owner slave;
  char eof_char = 4;
};

bool open_terminal(terminal& term) {
  term.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!term.master || ::grantpt(term.master.get()) != 0 ||
      ::unlockpt(term.master.get()) != 0) {
    ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(term.master.get());
  if (name == nullptr) {
    ADD_FAILURE() << "ptsname: " << std::strerror(errno);
    return false;
  }
  term.slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  struct termios mode {};
  if (!term.slave || ::tcgetattr(term.slave.get(), &mode) != 0) {
    ADD_FAILURE() << "terminal " << name << ": " << std::strerror(errno);
    return false;
  }
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  if (::tcsetattr(term.slave.get(), TCSANOW, &mode) != 0) {
    ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
    return false;
  }
  term.eof_char = static_cast<char>(mode.c_cc[VEOF]);
  set_nonblocking(term.master.get());
  return true;
}

// strace announces each relative -P name it resolves; that is not the
// program's output.
void drop_strace_notes(std::string& err) {
  static const std::string note = "strace: Requested path \"";
  while (err.compare(0, note.size(), note) == 0) {
    auto end = err.find('\n');
    err.erase(0, end == std::string::npos ? err.size() : end + 1);
  }
}

int decode_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}


// The child's standard streams: the pipes, the terminal or the file behind
// them, and the descriptors the child gets.
struct child_streams {
  pipe_pair out_pipe;
  pipe_pair err_pipe;
  pipe_pair in_pipe;
  terminal term;
  fd_owner out_file;
  child_fds fds;
};

// Opens the streams `request` asks for; false after a test failure.
bool open_streams(const run_request& request, child_streams& streams) {
  streams.err_pipe = make_pipe();
  if (!streams.err_pipe.read_end) return false;
  child_fds& fds = streams.fds;
  fds.error = streams.err_pipe.write_end.get();
  if (request.stdout_file.empty()) {
    streams.out_pipe = make_pipe();
    if (!streams.out_pipe.read_end) return false;
    fds.output = streams.out_pipe.write_end.get();
  } else {
    streams.out_file.reset(::open(request.stdout_file.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!streams.out_file) {
      ADD_FAILURE() << "open " << request.stdout_file << ": " << std::strerror(errno);
      return false;
    }
    fds.output = streams.out_file.get();
  }
  if (request.input_is_tty || request.error_is_tty) {
    if (!open_terminal(streams.term)) return false;
    fds.terminal = streams.term.slave.get();
    fds.tty = true;
    if (request.error_is_tty) fds.error = streams.term.slave.get();
  }
  if (request.input_is_tty) {
    fds.input = streams.term.slave.get();
  } else {
    streams.in_pipe = make_pipe();
    if (!streams.in_pipe.read_end) return false;
    fds.input = streams.in_pipe.read_end.get();
  }
  return true;
}

// Starts the child; the parent keeps only its own ends of the streams.
// Answers the child's process ID, or -1 after a test failure.
pid_t spawn(const run_request& request, const exec_plan& plan, char* const* argv,
            char* const* envp, child_streams& streams) {
  uid_t uid = unprivileged_uid();
  gid_t gid = unprivileged_gid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return -1;
  }
  if (pid == 0) run_child(request, plan, argv, envp, streams.fds, uid, gid);
  if (!streams.fds.tty) ::setpgid(pid, pid);

  streams.out_pipe.write_end.reset();
  streams.err_pipe.write_end.reset();
  streams.in_pipe.read_end.reset();
  streams.term.slave.reset();
  streams.out_file.reset();
  if (request.while_running) request.while_running(pid);
  return pid;
}

// The bytes to give the child's standard input. On a terminal, end of file
// is recognised only at the start of a line, so a pending partial line
// takes one more end-of-file character to be delivered.
std::string input_for(const run_request& request, const child_streams& streams) {
  std::string input = request.input;
  if (request.input_is_tty && request.close_input) {
    if (!input.empty() && input.back() != '\n') input += streams.term.eof_char;
    input += streams.term.eof_char;
  }
  return input;
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void kill_run(pid_t pid, run_result& result) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  result.timed_out = true;
}

// Appends what `fd` has to `text`; false once it reaches its end or fails.
bool drain(int fd, std::string& text) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) text.append(buffer, static_cast<size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

// Writes what it can of the rest of `input`; false when the input is all
// written or the descriptor refuses it.
bool feed(int fd, const std::string& input, size_t& written) {
  ssize_t n = ::write(fd, input.data() + written, input.size() - written);
  if (n > 0) written += static_cast<size_t>(n);
  return written < input.size() && (n >= 0 || errno == EINTR || errno == EAGAIN);
}

// What the program writes to its terminal is kept in `kept` when standard
// error goes there, else drained and dropped; false once the terminal has
// closed.
bool drain_terminal(const pollfd& p, std::string* kept) {
  if (p.revents & POLLIN) {
    char buffer[4096];
    ssize_t n = ::read(p.fd, buffer, sizeof buffer);
    if (n > 0 && kept != nullptr) kept->append(buffer, static_cast<size_t>(n));
    return !(n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN));
  }
  return !(p.revents & (POLLHUP | POLLERR));
}

// Feeds the input and collects standard output and error until both end,
// or kills the run at the deadline.
void exchange_io(pid_t pid, const run_request& request, child_streams& streams,
                 const std::string& input, std::chrono::steady_clock::time_point deadline,
                 run_result& result) {
  const bool tty = request.input_is_tty;
  int input_fd = tty ? streams.term.master.get() : streams.in_pipe.write_end.get();
  set_nonblocking(input_fd);
  size_t written = 0;
  if (!tty && input.empty()) streams.in_pipe.write_end.reset();

  const int out_fd = streams.out_pipe.read_end.get();
  const int err_fd = streams.err_pipe.read_end.get();
  const int master_fd = streams.term.master.get();
  bool out_open = static_cast<bool>(streams.out_pipe.read_end);
  bool err_open = !request.error_is_tty;
  bool master_open = streams.fds.tty;
  bool input_open = tty ? !input.empty() : static_cast<bool>(streams.in_pipe.write_end);

  while (out_open || err_open || (request.error_is_tty && master_open)) {
    std::vector<pollfd> polls;
    if (out_open) polls.push_back({out_fd, POLLIN, 0});
    if (err_open) polls.push_back({err_fd, POLLIN, 0});
    if (master_open)
      polls.push_back({master_fd, static_cast<short>(POLLIN | (input_open && tty ? POLLOUT : 0)), 0});
    if (input_open && !tty) polls.push_back({streams.in_pipe.write_end.get(), POLLOUT, 0});
    int left = milliseconds_until(deadline);
    int ready = left == 0 ? 0 : ::poll(polls.data(), polls.size(), left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill_run(pid, result);
      break;
    }
    for (const auto& p : polls) {
      if (p.revents == 0) continue;
      if (out_open && p.fd == out_fd) {
        out_open = drain(p.fd, result.out);
      } else if (err_open && p.fd == err_fd) {
        err_open = drain(p.fd, result.err);
      } else if (master_open && p.fd == master_fd) {
        master_open = drain_terminal(p, request.error_is_tty ? &result.terminal : nullptr);
        if (master_open && input_open && tty && (p.revents & POLLOUT))
          input_open = feed(p.fd, input, written);
      } else if (input_open && p.fd == streams.in_pipe.write_end.get()) {
        input_open = feed(p.fd, input, written);
        if (!input_open) streams.in_pipe.write_end.reset();
      }
    }
  }
  streams.in_pipe.write_end.reset();
}

// Waits for the child, killing it at the deadline; stores its status.
// False after a test failure.
bool reap(pid_t pid, std::chrono::steady_clock::time_point deadline, run_result& result) {
  int wait_status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &wait_status, result.timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return false;
    }
    if (done == 0) {
      if (milliseconds_until(deadline) == 0)
        kill_run(pid, result);
      else
        ::poll(nullptr, 0, 5);
    }
  }
  result.status = decode_status(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return true;
}

}  // namespace

std::string program_path(std::string_view program) {
  if (!program.empty() && program.front() == '/') return std::string(program);
  return reachable(std::string(CORVALE_BIN_DIR) + "/" + std::string(program));
}

void give_to_unprivileged(const std::string& path) {
  if (!running_as_root()) return;
  uid_t uid = unprivileged_uid();
  gid_t gid = unprivileged_gid();
  if (::lchown(path.c_str(), uid, gid) != 0) {
    ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
    return;
  }
  std::error_code ec;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  for (auto it = fs::recursive_directory_iterator(path, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), uid, gid) != 0)
      ADD_FAILURE() << "lchown " << it->path() << ": " << std::strerror(errno);
  }
  if (ec) ADD_FAILURE() << "walking " << path << ": " << ec.message();
}

run_result run_program(const run_request& request) {
  prepare_runner();
  run_result result;
  exec_plan plan = plan_exec(request);
  // The one outside tool runs need: a clear line instead of a failed exec.
  if (plan.path == "/usr/bin/strace" && ::access(plan.path.c_str(), X_OK) != 0) {
    result.status = 127;
    result.err = "harness: " + plan.path + " is missing (Debian package strace)\n";
    ADD_FAILURE() << result.err;
    return result;
  }
  std::vector<char*> argv = c_strings(plan.argv);
  std::vector<char*> envp = c_strings(plan.env);

  child_streams streams;
  if (!open_streams(request, streams)) return result;
  pid_t pid = spawn(request, plan, argv.data(), envp.data(), streams);
  if (pid < 0) return result;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
  exchange_io(pid, request, streams, input_for(request, streams), deadline, result);
  if (!reap(pid, deadline, result)) return result;
  if (!request.faults.empty()) drop_strace_notes(result.err);
  if (result.timed_out) ADD_FAILURE() << "run of " << plan.path << " timed out";
  return result;
}

// --- scratch_test -----------------------------------------------------------

run_result scratch_test::run(std::string_view program, std::vector<std::string> args,
                             run_request request) const {
  request.program = std::string(program);
  request.args = std::move(args);
  if (request.cwd.empty()) request.cwd = dir;
  return run_program(request);
}
