// The directory a backup name is made in, by name or by descriptor.
#include "dupo/backup_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/basename.hpp"

namespace {

// The directory part of an operand's `file` followed by ".", the directory
// it is in.
std::string directory_of(const char* file) { return std::string(file, base_of_name(file)) + "."; }

// A negative answer means the file system states no limit.
long limit_or_default(long limit) { return limit < 0 ? 255 : limit; }

}  // namespace

long name_limit_at(const backup_place& at) {
  if (at.directory_fd == AT_FDCWD) {
    const std::string directory_part(at.file, base_of_name(at.file));
    return limit_or_default(
        pathconf(directory_part.empty() ? "." : directory_part.c_str(), _PC_NAME_MAX));
  }
  return limit_or_default(fpathconf(at.directory_fd, _PC_NAME_MAX));
}

bool name_taken(const backup_place& at, const char* name) {
  struct stat status;
  return fstatat(at.directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool directory_identity(const backup_place& at, file_identity& identity) {
  struct stat status;
  const int result = at.directory_fd == AT_FDCWD ? stat(directory_of(at.file).c_str(), &status)
                                                 : fstat(at.directory_fd, &status);
  if (result != 0) return false;
  identity = identity_of(status);
  return true;
}

const char* component_of(const backup_place& at) {
  return at.directory_fd == AT_FDCWD ? base_of_name(at.file) : at.file;
}

dir_stream listing_of(const backup_place& at) {
  return at.directory_fd == AT_FDCWD ? dir_stream(directory_of(at.file).c_str())
                                     : dir_stream::on_descriptor(at.directory_fd);
}
