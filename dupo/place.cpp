// The checks the copy engine makes on a name it reaches: its status, whether
// two names are one entry, and the report of an entry that changed.
#include "dupo/place.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"

int status_at(const place& where, bool follow, struct stat* status) {
  return ::fstatat(where.dirfd, where.name, status, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

namespace {

// The directory holding `where` and its last component. A directory part
// that cannot be examined ends the run, as for same_entry.
const char* directory_of(const place& where, dev_t& device, ino_t& inode) {
  if (where.dirfd != AT_FDCWD) {
    device = where.dir_device;
    inode = where.dir_inode;
    return where.name;
  }
  const std::string parent = parent_of_name(where.name);
  struct stat status;
  if (::stat(parent.c_str(), &status) != 0) report_error(1, errno, "%s", escape_name(parent.c_str()));
  device = status.st_dev;
  inode = status.st_ino;
  return base_of_name(where.name);
}

}  // namespace

bool same_place(const place& a, const place& b) {
  if (a.dirfd == AT_FDCWD && b.dirfd == AT_FDCWD) return same_entry(a.name, b.name);
  dev_t device_a, device_b;
  ino_t inode_a, inode_b;
  const char* last_a = directory_of(a, device_a, inode_a);
  const char* last_b = directory_of(b, device_b, inode_b);
  return device_a == device_b && inode_a == inode_b && std::strcmp(last_a, last_b) == 0;
}

void report_replaced(const char* what, const char* shown, bool made) {
  std::string format = what;
  format += made ? ": it was replaced after it was made" : ": it was replaced after it was examined";
  report_error(0, 0, format.c_str(), quote_name(shown));
}

int open_held_dir(int dirfd, const char* name, int no_link) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_link);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(dirfd, name, search_only_open_flag | O_DIRECTORY | O_CLOEXEC | no_link);
  return fd;
}
