// The attack tests' shared pieces; see attack.hpp.
#include "tests/attack.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#ifndef RENAME_EXCHANGE
// Runs forked, unprivileged workers that keep renaming names while a test goes on, and gives the
// means to judge what came of it. The constructor forks the workers from a plan and waits for them
// to report on a pipe; they add to one counter in shared memory, which moves reads, until stop
// kills them. Two snapshots passed to changes show what differs in a tree, files_holding finds
// where given bytes ended up, and disorderly_end judges a program's status and messages.
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace fs = std::filesystem;

// A negative number means nothing is held, so there is nothing to close.
void descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string drain(int fd) {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

std::string link_target(const std::string& name) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(name, ec);
  return ec ? "<not a link>" : target.string();
}

// Maps each name under `top`, itself included, to a line describing it. Keys are relative to the
// parent of `top`: for /tmp/x/tree they are "tree", "tree/a" and so on.
std::map<std::string, std::string> snapshot(const std::string& top) {
  std::map<std::string, std::string> seen;
  auto note = [&](const fs::path& name) {
    struct stat st {};
    // lstat describes a link itself, not its target; a name that cannot be examined is left out.
    if (::lstat(name.c_str(), &st) != 0) return;
    std::ostringstream line;
    // Type and permissions are in octal, the owner in decimal: a regular file of mode 0644 begins
    // "100000 644".
    line << std::oct << (st.st_mode & 0170000) << ' ' << (st.st_mode & 07777) << std::dec << ' '
         << st.st_uid << ':' << st.st_gid;
    if (S_ISREG(st.st_mode)) {
      // The start of the contents says what came in; the hash, whether
      // anything changed.
      const std::string contents = file_contents(name.string());
      line << " [" << contents.substr(0, 24) << (contents.size() > 24 ? "..." : "") << "] "
           << contents.size() << " bytes, hash " << std::hash<std::string>{}(contents);
    }
    if (S_ISLNK(st.st_mode)) line << " -> " << link_target(name.string());
    seen[name.lexically_relative(fs::path(top).parent_path()).string()] = line.str();
  };
  note(top);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    note(it->path());
  return seen;
}

std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string said;
  int told = 0;
  auto tell = [&](const std::string& line) {
    // Differences past the sixth are counted but not listed: nine give six lines and "and 3 more".
    if (++told <= 6) said += "  " + line + "\n";
  };
  for (const auto& [name, was] : before) {
    auto now = after.find(name);
    if (now == after.end())
      tell("gone: " + name);
    else if (now->second != was)
      tell("changed: " + name + ": " + was + " => " + now->second);
  }
  for (const auto& [name, is] : after)
    if (before.count(name) == 0) tell("created: " + name + ": " + is);
  if (told > 6) said += "  and " + std::to_string(told - 6) + " more\n";
  return said;
}

std::vector<std::string> files_holding(const std::string& top, const std::string& skip,
                                       const std::string& bytes) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The paths are compared as spelled, so `skip` must begin the way `top` does. A skipped
    // directory is not entered either.
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a file with these bytes is not counted as
    // a second holder.
    if (it->symlink_status(type_ec).type() == fs::file_type::regular &&
        file_contents(it->path().string()).find(bytes) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

// Returns an empty string for an orderly end: status 0 with nothing on standard error, or status 1
// with messages that each begin with the program's name.
std::string disorderly_end(const run_result& result, std::string_view program) {
  if (result.timed_out) return "timed out\n";
  if (result.status != 0 && result.status != 1)
    return "ended with status " + std::to_string(result.status) + "\n";
  if ((result.status == 0) != result.err.empty())
    return "status " + std::to_string(result.status) + " with " +
           (result.err.empty() ? "no message\n" : "messages\n");
  const std::string prefix = std::string(program) + ": ";
  std::istringstream lines(result.err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) != 0) return "not a message of the program: " + line + "\n";
  return "";
}

bool replace_with_link(const std::string& name, const std::string& target,
                       const std::string& parked) {
  // The original is kept under `parked`, not deleted. Between the two calls `name` does not exist,
  // and it stays missing if the symlink fails.
  if (::rename(name.c_str(), parked.c_str()) != 0) return false;
  return ::symlink(target.c_str(), name.c_str()) == 0;
}

// Swaps the two names in one atomic step, so neither is ever missing; both must exist.
bool exchange_names(const std::string& a, const std::string& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

namespace {

// The order matters: once the user id is given up, the process may no longer change its groups.
// Setting the real, effective and saved ids together leaves none to switch back to.
bool drop_root(uid_t uid, gid_t gid) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
         ::setresuid(uid, uid, uid) == 0;
}

// The part of `plan` that worker number `worker` does, every
// plan.workers-th name from its own number on, counting into `moved`.
[[noreturn]] void attack(const attack_plan& plan, int worker, int ready, unsigned long* moved) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Leaving without writing the ready byte is how the parent learns of the failure.
  if (!drop_root(unprivileged_uid(), unprivileged_gid())) ::_exit(126);
  if (::write(ready, "r", 1) != 1) ::_exit(126);
  ::close(ready);
  std::atomic_ref<unsigned long> count(*moved);
  // Goes into each parked name together with the worker number, as in "name.m1.5", so that no two
  // parked names from one plan collide.
  unsigned long parked = 0;
  // Bounded in case the parent never stops it; it is killed long before.
  for (long round = 0; round < 50000000; ++round) {
    // With 3 workers and 7 names, worker 1 takes names 1 and 4; no two workers start from the same
    // entry.
    for (std::size_t i = static_cast<std::size_t>(worker); i < plan.names.size();
         i += static_cast<std::size_t>(plan.workers)) {
      const std::string& name = plan.names[i];
      // With no `others` a name is paired with itself; otherwise `others` needs an entry for every
      // name.
      const std::string& other = plan.others.empty() ? name : plan.others[i];
      bool did = false;
      switch (plan.how) {
        case move_kind::exchange:
          did = exchange_names(name, other);
          break;
        case move_kind::custom:
          did = plan.move(name, other, worker);
          break;
        case move_kind::replace_directory:
        case move_kind::replace_file: {
          struct stat st;
          // A name that is missing, or is already a link, is passed over until something of the
          // wanted type stands there again.
          if (::lstat(name.c_str(), &st) != 0) break;
          if (plan.how == move_kind::replace_directory ? !S_ISDIR(st.st_mode)
                                                       : !S_ISREG(st.st_mode))
            break;
          // A lost race with the program is the point of the loop, not a
          // failure.
          did = replace_with_link(name, other,
                                  name + ".m" + std::to_string(worker) + "." +
                                      std::to_string(++parked));
          break;
        }
      }
      // Relaxed order is enough, as the count guards no other data.
      if (did) count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  ::_exit(0);
}

}  // namespace

attacker::attacker(const attack_plan& plan) {
  // Ordinary memory is copied by fork; a shared mapping lets the parent see what the workers add.
  void* shared = ::mmap(nullptr, sizeof(unsigned long), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    ADD_FAILURE() << "mmap: " << std::strerror(errno);
    return;
  }
  moved_ = static_cast<unsigned long*>(shared);
  *moved_ = 0;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  for (int worker = 0; worker < plan.workers; ++worker) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // attack does not return, so a child never goes on round this loop to fork workers of its
      // own.
      attack(plan, worker, pipe_fds[1], moved_);
    }
    if (pid > 0) pids_.push_back(pid);
  }
  ::close(pipe_fds[1]);
  // Each worker says when it runs as the unprivileged user.
  std::size_t ready = 0;
  char bytes[16];
  // One read may bring several bytes. The parent has closed its write end, so read gives 0 once
  // the workers have closed theirs or died: if one of three fails, `ready` stops at 2 and the
  // shortfall is reported instead of waited on.
  for (ssize_t n; ready < static_cast<std::size_t>(plan.workers) &&
                  (n = ::read(pipe_fds[0], bytes, sizeof bytes)) != 0;)
    if (n > 0) ready += static_cast<std::size_t>(n);
  if (ready != static_cast<std::size_t>(plan.workers))
    ADD_FAILURE() << "the attacker did not start as the unprivileged user";
  ::close(pipe_fds[0]);
}

void attacker::stop() {
  for (pid_t pid : pids_) ::kill(pid, SIGKILL);
  // Waiting for each worker means that no more renames happen once stop returns.
  for (pid_t pid : pids_) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Makes a second stop, such as the destructor's, do nothing; the old process ids may belong to
  // others by then.
  pids_.clear();
}

attacker::~attacker() {
  stop();
  if (moved_ != nullptr) ::munmap(moved_, sizeof(unsigned long));
}

// Still readable after stop, since the mapping lasts until the destructor.
unsigned long attacker::moves() const {
  return moved_ == nullptr ? 0 : std::atomic_ref<unsigned long>(*moved_).load();
}

// Runs `action` in a child, so what it changes in memory is lost to the caller; only the low 8
// bits of its result come back. -1 means the fork failed, 126 may mean the change of user did, and
// a death by signal 9 gives 137.
int as_unprivileged(const std::function<int()>& action) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!drop_root(unprivileged_uid(), unprivileged_gid())) ::_exit(126);
    ::_exit(action());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
