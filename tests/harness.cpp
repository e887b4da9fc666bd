#include "tests/harness.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/ioctl.h>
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

std::string unprivileged_name() {
  struct passwd* pw = ::getpwuid(unprivileged_uid());
  return pw != nullptr ? pw->pw_name : "nobody";
}

exec_plan plan_exec(const run_request& request) {
  exec_plan plan;
  std::string program = program_path(request.program);

  plan.env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LC_ALL=C",
              "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
              "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
  for (const auto& [name, value] : request.env) put_env(plan.env, name, value);

  std::vector<std::string> preload;
  if (!request.library_faults.empty() || !request.fault_count_file.empty()) {
    preload = {"LD_PRELOAD=" CORVALE_INJECT_LIBRARY,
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
    if (::ioctl(fds.input, TIOCSCTTY, 0) < 0) child_fail(2, "TIOCSCTTY");
  } else {
    ::setpgid(0, 0);
  }
  if (::dup2(fds.input, 0) < 0) child_fail(2, "dup2 stdin");
  if (::dup2(fds.output, 1) < 0) child_fail(2, "dup2 stdout");
  ::syscall(SYS_close_range, 3U, ~0U, 0U);

  ::umask(request.umask);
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

}  // namespace

std::string program_path(std::string_view program) {
  if (!program.empty() && program.front() == '/') return std::string(program);
  return std::string(CORVALE_BIN_DIR) + "/" + std::string(program);
}

bool running_as_root() { return ::geteuid() == 0; }

uid_t unprivileged_uid() {
  if (!running_as_root()) return ::geteuid();
  struct passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

gid_t unprivileged_gid() {
  if (!running_as_root()) return ::getegid();
  if (struct group* gr = ::getgrnam("nogroup")) return gr->gr_gid;
  if (struct passwd* pw = ::getpwnam("nobody")) return pw->pw_gid;
  return 65534;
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
  std::vector<char*> argv = c_strings(plan.argv);
  std::vector<char*> envp = c_strings(plan.env);

  pipe_pair out_pipe;
  pipe_pair err_pipe = make_pipe();
  pipe_pair in_pipe;
  terminal term;
  fd_owner out_file;
  if (!err_pipe.read_end) return result;

  child_fds fds;
  fds.error = err_pipe.write_end.get();
  if (request.stdout_file.empty()) {
    out_pipe = make_pipe();
    if (!out_pipe.read_end) return result;
    fds.output = out_pipe.write_end.get();
  } else {
    out_file.reset(::open(request.stdout_file.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out_file) {
      ADD_FAILURE() << "open " << request.stdout_file << ": " << std::strerror(errno);
      return result;
    }
    fds.output = out_file.get();
  }
  if (request.input_is_tty) {
    if (!open_terminal(term)) return result;
    fds.input = term.slave.get();
    fds.tty = true;
  } else {
    in_pipe = make_pipe();
    if (!in_pipe.read_end) return result;
    fds.input = in_pipe.read_end.get();
  }

  uid_t uid = unprivileged_uid();
  gid_t gid = unprivileged_gid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) run_child(request, plan, argv.data(), envp.data(), fds, uid, gid);
  if (!fds.tty) ::setpgid(pid, pid);

  // The parent keeps only its own ends.
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();
  in_pipe.read_end.reset();
  term.slave.reset();
  out_file.reset();

  std::string input = request.input;
  if (fds.tty && request.close_input) {
    // End of file is recognised only at the start of a line; a pending
    // partial line takes one end-of-file character to be delivered.
    if (!input.empty() && input.back() != '\n') input += term.eof_char;
    input += term.eof_char;
  }
  int input_fd = fds.tty ? term.master.get() : in_pipe.write_end.get();
  set_nonblocking(input_fd);
  size_t written = 0;
  if (!fds.tty && input.empty()) in_pipe.write_end.reset();

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeout_seconds);
  bool out_open = static_cast<bool>(out_pipe.read_end);
  bool err_open = true;
  bool master_open = fds.tty;
  bool input_open = fds.tty ? written < input.size() : static_cast<bool>(in_pipe.write_end);
  char buffer[65536];

  auto time_left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  };

  while (out_open || err_open) {
    std::vector<pollfd> polls;
    if (out_open) polls.push_back({out_pipe.read_end.get(), POLLIN, 0});
    if (err_open) polls.push_back({err_pipe.read_end.get(), POLLIN, 0});
    if (master_open) {
      short events = POLLIN;
      if (input_open) events |= POLLOUT;
      polls.push_back({term.master.get(), events, 0});
    } else if (input_open) {
      polls.push_back({in_pipe.write_end.get(), POLLOUT, 0});
    }
    int left = time_left_ms();
    int ready = left == 0 ? 0 : ::poll(polls.data(), polls.size(), left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    for (const auto& p : polls) {
      if (p.revents == 0) continue;
      if (out_open && p.fd == out_pipe.read_end.get()) {
        ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) out_open = false;
      } else if (err_open && p.fd == err_pipe.read_end.get()) {
        ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n > 0) result.err.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) err_open = false;
      } else if (master_open && p.fd == term.master.get()) {
        if (p.revents & POLLIN) {
          // What the program writes to its terminal is drained and dropped.
          ssize_t n = ::read(p.fd, buffer, sizeof buffer);
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) master_open = false;
        } else if (p.revents & (POLLHUP | POLLERR)) {
          master_open = false;
        }
        if (master_open && input_open && (p.revents & POLLOUT)) {
          ssize_t n = ::write(p.fd, input.data() + written, input.size() - written);
          if (n > 0) written += static_cast<size_t>(n);
          if (written == input.size()) input_open = false;
        }
      } else if (input_open && p.fd == in_pipe.write_end.get()) {
        ssize_t n = ::write(p.fd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) {
          input_open = false;
          in_pipe.write_end.reset();
        }
      }
    }
  }
  in_pipe.write_end.reset();

  int wait_status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &wait_status, result.timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return result;
    }
    if (done == 0) {
      if (time_left_ms() == 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        result.timed_out = true;
      } else {
        ::poll(nullptr, 0, 5);
      }
    }
  }
  result.status = decode_status(wait_status);
  if (!request.faults.empty()) drop_strace_notes(result.err);
  if (result.timed_out) ADD_FAILURE() << "run of " << plan.path << " timed out";
  return result;
}

// --- scratch_test -----------------------------------------------------------

namespace {

// Makes every directory below `path` writable and searchable by its owner,
// so that removing the tree cannot be refused.
void open_up(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    open_up(it->path());
}

}  // namespace

void scratch_test::SetUp() {
  // Fixtures made with the library's own calls get the usual modes whatever
  // mask the runner was started with, and stay reachable by the
  // unprivileged user.
  ::umask(022);
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "corvale-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    FAIL() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  }
  dir = fs::canonical(pattern, ec).string();
  if (ec) dir = pattern;
  // The unprivileged user must be able to reach the fixtures.
  ::chmod(dir.c_str(), 0755);
}

void scratch_test::TearDown() {
  if (dir.empty()) return;
  open_up(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) ADD_FAILURE() << "removing " << dir << ": " << ec.message();
}

std::string scratch_test::path(std::string_view relative) const {
  if (relative.empty()) return dir;
  if (relative.front() == '/') return std::string(relative);
  return dir + "/" + std::string(relative);
}

void scratch_test::write_file(std::string_view relative, std::string_view content, mode_t mode) {
  std::string name = path(relative);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      ADD_FAILURE() << "writing " << name;
      return;
    }
  }
  if (::chmod(name.c_str(), mode) != 0)
    ADD_FAILURE() << "chmod " << name << ": " << std::strerror(errno);
}

std::string scratch_test::read_file(std::string_view relative) const {
  return file_contents(path(relative));
}

std::string file_contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "reading " << name;
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void scratch_test::make_dir(std::string_view relative, mode_t mode) {
  std::string name = path(relative);
  std::error_code ec;
  fs::create_directories(name, ec);
  if (ec) {
    ADD_FAILURE() << "creating " << name << ": " << ec.message();
    return;
  }
  if (::chmod(name.c_str(), mode) != 0)
    ADD_FAILURE() << "chmod " << name << ": " << std::strerror(errno);
}

void scratch_test::make_symlink(std::string_view target, std::string_view relative) {
  std::string name = path(relative);
  if (::symlink(std::string(target).c_str(), name.c_str()) != 0)
    ADD_FAILURE() << "symlink " << name << ": " << std::strerror(errno);
}

bool scratch_test::exists(std::string_view relative) const {
  struct stat st {};
  return ::lstat(path(relative).c_str(), &st) == 0;
}

mode_t scratch_test::mode_of(std::string_view relative) const {
  struct stat st {};
  if (::lstat(path(relative).c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << path(relative) << ": " << std::strerror(errno);
    return 0;
  }
  return st.st_mode & 07777;
}

struct stat scratch_test::status_of(std::string_view relative) const {
  struct stat st {};
  if (::lstat(path(relative).c_str(), &st) != 0)
    ADD_FAILURE() << "lstat " << path(relative) << ": " << std::strerror(errno);
  return st;
}

void scratch_test::set_mtime(std::string_view relative, time_t seconds) const {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "utimensat " << path(relative) << ": " << std::strerror(errno);
}

run_result scratch_test::run(std::string_view program, std::vector<std::string> args,
                             run_request request) const {
  request.program = std::string(program);
  request.args = std::move(args);
  if (request.cwd.empty()) request.cwd = dir;
  return run_program(request);
}
