// The rule for following a destination link named whole.
#include "dupo/typed_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

bool rule_lets_follow(const struct stat& link, const struct stat& directory) {
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  return link.st_uid == ::geteuid() || link.st_uid == directory.st_uid ||
         (directory.st_mode & shared) != shared;
}

}  // namespace

typed_link examine_typed_link(const char* name, struct stat& status) {
  if (::lstat(name, &status) != 0) return typed_link::failed;
  const std::string stripped = without_trailing_slashes(name);
  // A name ending in a slash follows a final link even for lstat.
  const bool slashed = stripped.size() != std::strlen(name);
  if (!slashed && !S_ISLNK(status.st_mode)) return typed_link::not_a_link;
  // The link and the directory that holds it, seen together.
  unique_fd directory(::open(parent_of_name(stripped.c_str()).c_str(),
                             search_only_open_flag | O_DIRECTORY | O_CLOEXEC));
  struct stat directory_status;
  struct stat entry;
  if (!directory.valid() || ::fstat(directory.get(), &directory_status) != 0 ||
      ::fstatat(directory.get(), base_of_name(stripped.c_str()), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return typed_link::failed;
  if (!S_ISLNK(entry.st_mode)) {
    // What the slashed name reached must be that entry itself.
    if (slashed && !same_identity(entry, status)) {
      errno = EAGAIN;
      return typed_link::failed;
    }
    if (!slashed) status = entry;
    return typed_link::not_a_link;
  }
  status = entry;
  return rule_lets_follow(entry, directory_status) ? typed_link::may_follow : typed_link::refused;
}

void report_refused_link(const char* name) {
  report_error(0, 0,
               "not following symbolic link %s in a shared directory: it belongs to another user",
               quote_name(name));
}
