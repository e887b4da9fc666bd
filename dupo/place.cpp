// Probing a place, and whether two places are one entry.
#include "dupo/place.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

int status_at(const place& where, bool follow, struct stat* status) {
  return ::fstatat(where.dirfd, where.name, status, no_follow_at_flag(follow));
}

namespace {

// The directory holding `where`, into `directory`, and its last component.
// A directory part that cannot be examined ends the run, as for same_entry.
const char* directory_of(const place& where, file_identity& directory) {
  if (where.dirfd != AT_FDCWD) {
    directory = where.dir_identity();
    return where.name;
  }
  const std::string parent = parent_of_name(where.name);
  struct stat status;
  if (::stat(parent.c_str(), &status) != 0)
    report_error(1, errno, "%s", escape_name(parent.c_str()));
  directory = identity_of(status);
  return base_of_name(where.name);
}

}  // namespace

bool same_place(const place& a, const place& b) {
  if (a.dirfd == AT_FDCWD && b.dirfd == AT_FDCWD) return same_entry(a.name, b.name);
  file_identity directory_a;
  file_identity directory_b;
  const char* last_a = directory_of(a, directory_a);
  const char* last_b = directory_of(b, directory_b);
  return same_identity(directory_a, directory_b) && std::strcmp(last_a, last_b) == 0;
}
