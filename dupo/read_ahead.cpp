// Read-ahead hints for the files of a directory about to be copied.
#include "dupo/read_ahead.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Never a controlling terminal, never a wait, never a link followed.
constexpr int hint_open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// Whether the first byte of `name` is not in memory. O_NOATIME: a probe
// that leaves the access time alone (refused for others' files, which are
// then taken as warm).
bool data_is_cold(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, hint_open_flags | O_NOATIME);
  if (fd < 0) return false;
  char byte;
  struct iovec one {
    &byte, 1
  };
  const bool cold = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
  ::close(fd);
  return cold;
}

}  // namespace

void read_ahead_if_cold(int dir_fd, const std::string& names, std::size_t count) {
  if (count < 2 || !data_is_cold(dir_fd, names.c_str())) return;
  for (const char* name = names.c_str(); count > 0; name += std::strlen(name) + 1, --count) {
    const int fd = ::openat(dir_fd, name, hint_open_flags);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
  }
}
