// The calls of a Linux host with glibc, whatever path rules the platform
// file in front of them has.
#include "platform/platform.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

const int search_only_open_flag = O_PATH;

const int empty_name_at_flag = AT_EMPTY_PATH;

void path_of_descriptor(int fd, char (&out)[descriptor_path_max]) {
  std::snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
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
