// The calls of a Linux host with glibc, whatever path rules the platform
// file in front of them has.
#include "platform/platform.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

const int search_only_open_flag = O_PATH;

const int empty_name_at_flag = AT_EMPTY_PATH;

void path_of_descriptor(int fd, char (&out)[descriptor_path_max]) {
  std::snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

bool kernel_name_of_descriptor(int fd, std::string& name) {
  char link[descriptor_path_max];
  path_of_descriptor(fd, link);
  // The kernel writes no name longer than a page.
  std::string buffer(8192, '\0');
  const ssize_t length = ::readlink(link, buffer.data(), buffer.size());
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) == buffer.size() || buffer[0] != '/') {
    errno = ENAMETOOLONG;
    return false;
  }
  name.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

namespace {

// The child of opens_for_user. It shares its parent's memory, so it makes
// only raw system calls, which change its own credentials alone, and keeps
// what it learns on its own stack; its exit status is the answer.
[[noreturn]] void open_as_child(uid_t uid, gid_t gid, const gid_t* groups, std::size_t group_count,
                                const char* name, dev_t device, ino_t inode) {
  if (::syscall(SYS_setgroups, group_count, groups) != 0 ||
      ::syscall(SYS_setresgid, gid, gid, gid) != 0 || ::syscall(SYS_setresuid, uid, uid, uid) != 0)
    ::syscall(SYS_exit_group, 2);
  const long fd = ::syscall(SYS_openat, AT_FDCWD, name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct statx opened {};
  const bool same = fd >= 0 &&
                    ::syscall(SYS_statx, fd, "", AT_EMPTY_PATH, STATX_INO, &opened) == 0 &&
                    makedev(opened.stx_dev_major, opened.stx_dev_minor) == device &&
                    opened.stx_ino == inode;
  ::syscall(SYS_exit_group, same ? 0 : 1);
  __builtin_unreachable();
}

}  // namespace

bool opens_for_user(uid_t uid, gid_t gid, const gid_t* groups, std::size_t group_count,
                    const char* name, dev_t device, ino_t inode) {
  // The child takes no signal: this process's handlers are not its own.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::vfork();
  if (child == 0) open_as_child(uid, gid, groups, group_count, name, device, inode);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void file_stamp_clock(struct timespec& now) {
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) now = {};
}

bool birth_time_of(int fd, struct timespec& birth) {
  struct statx status {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BTIME, &status) != 0 ||
      (status.stx_mask & STATX_BTIME) == 0)
    return false;
  birth.tv_sec = status.stx_btime.tv_sec;
  birth.tv_nsec = status.stx_btime.tv_nsec;
  return true;
}

std::size_t terminal_columns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::size_t stream_pending_bytes(std::FILE* stream) { return __fpending(stream); }

std::span<const int> host_ending_signals() {
  static const int signals[] = {SIGSTKFLT, SIGPWR};
  return signals;
}

int unlink_directory(const char* name) { return rmdir(name); }
