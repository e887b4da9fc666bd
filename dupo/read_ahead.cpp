// Read-ahead hints for the files of a directory about to be copied.
#include "dupo/read_ahead.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Never a controlling terminal, never a wait, never a link followed.
constexpr int hint_open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// The file systems that cannot say whether a read would wait (tmpfs,
// among others): every directory on them would ask again for nothing.
std::vector<dev_t> cannot_tell;

// Whether the first byte of `name` is not in memory. O_NOATIME: a probe
// that leaves the access time alone (refused for others' files, which are
// then taken as warm).
bool data_is_cold(int dir_fd, dev_t device, const char* name) {
  const int fd = ::openat(dir_fd, name, hint_open_flags | O_NOATIME);
  if (fd < 0) return false;
  char byte;
  struct iovec one {
    &byte, 1
  };
  const bool failed = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) < 0;
  const int error = errno;
  ::close(fd);
  if (failed && error == EOPNOTSUPP) cannot_tell.push_back(device);
  return failed && error == EAGAIN;
}

// The regular files among `names`, and the first of them.
std::size_t regular_files(const name_list& names, const char*& first) {
  std::size_t count = 0;
  std::size_t at = 0;
  name_list::entry found{};
  while (names.peek(at, found)) {
    if (found.type != DT_REG) continue;
    if (count++ == 0) first = found.name;
  }
  return count;
}

}  // namespace

void read_ahead_if_cold(int dir_fd, dev_t device, const name_list& names) {
  if (std::find(cannot_tell.begin(), cannot_tell.end(), device) != cannot_tell.end()) return;
  const char* first = nullptr;
  if (regular_files(names, first) < 2 || !data_is_cold(dir_fd, device, first)) return;
  std::size_t at = 0;
  name_list::entry found{};
  while (names.peek(at, found)) {
    if (found.type != DT_REG) continue;
    const int fd = ::openat(dir_fd, found.name, hint_open_flags);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
  }
}
