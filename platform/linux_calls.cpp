// The calls of a Linux host with glibc, whatever path rules the platform
// file in front of them has.
#include "platform/platform.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <unistd.h>

const int search_only_open_flag = O_PATH;

const int empty_name_at_flag = AT_EMPTY_PATH;

void path_of_descriptor(int fd, char (&out)[descriptor_path_max]) {
  std::snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

bool charset_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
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
