// The calls of a Linux host with glibc, whatever path rules the platform
// file in front of them has.
#include "platform/platform.hpp"

#include <cerrno>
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
