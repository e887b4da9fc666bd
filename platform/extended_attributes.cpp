// Extended attributes on Linux. A descriptor held by path alone refuses
// the descriptor calls (EBADF); its /proc name reaches the file it is open
// on, a symbolic link included, without following anything further.
#include "platform/extended_attributes.hpp"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

const char* const access_acl_attribute = "system.posix_acl_access";
const char* const default_acl_attribute = "system.posix_acl_default";

bool attribute_needs_privilege(const char* name) {
  return std::strncmp(name, "trusted.", 8) == 0 || std::strncmp(name, "security.", 9) == 0;
}

ssize_t list_attributes(int fd, char* list, std::size_t size) {
  const ssize_t got = ::flistxattr(fd, list, size);
  if (got >= 0 || errno != EBADF) return got;
  char name[descriptor_path_max];
  path_of_descriptor(fd, name);
  return ::listxattr(name, list, size);
}

ssize_t read_attribute(int fd, const char* name, void* value, std::size_t size) {
  const ssize_t got = ::fgetxattr(fd, name, value, size);
  if (got >= 0 || errno != EBADF) return got;
  char path[descriptor_path_max];
  path_of_descriptor(fd, path);
  return ::getxattr(path, name, value, size);
}

int write_attribute(int fd, const char* name, const void* value, std::size_t size) {
  if (::fsetxattr(fd, name, value, size, 0) == 0) return 0;
  if (errno != EBADF) return -1;
  char path[descriptor_path_max];
  path_of_descriptor(fd, path);
  return ::setxattr(path, name, value, size, 0);
}

int remove_attribute(int fd, const char* name) {
  if (::fremovexattr(fd, name) == 0) return 0;
  if (errno != EBADF) return -1;
  char path[descriptor_path_max];
  path_of_descriptor(fd, path);
  return ::removexattr(path, name);
}
