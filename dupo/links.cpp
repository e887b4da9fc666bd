// Symbolic and hard links to the source, made in place of copies.
#include "dupo/links.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dupo/hard_links.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

namespace {

// A relative link is relative to its own directory, so it names the source
// only when that directory is the current one. A directory that cannot be
// examined gets the benefit of the doubt.
bool dest_dir_is_current(const place& dest) {
  struct stat dot_status;
  struct stat dir_status;
  if (dest.dirfd != AT_FDCWD) {
    if (stat(".", &dot_status) != 0) return true;
    return same_identity(dot_status, file_identity{dest.dir_device, dest.dir_inode});
  }
  std::string dir = parent_of_name(dest.name);
  if (dir == ".") return true;
  if (stat(".", &dot_status) != 0 || stat(dir.c_str(), &dir_status) != 0) return true;
  return same_identity(dot_status, dir_status);
}

}  // namespace

bool make_symlink_to_source(const char* source, const place& dest, const struct stat& source_status,
                            copied_sources& copied) {
  if (source[0] != '/' && !dest_dir_is_current(dest)) {
    report_error(0, 0, "%s: can make relative symbolic links only in current directory",
                 quote_name(dest.shown));
    return false;
  }
  if (symlinkat(source, dest.dirfd, dest.name) != 0) {
    int error = errno;
    report_error(0, error, "cannot create symbolic link %s to %s",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, source));
    return false;
  }
  note_made(copied, dest, source_status);
  return true;
}

bool make_hard_link_to_source(const place& source, const place& dest) {
  if (linkat(source.dirfd, source.name, dest.dirfd, dest.name, 0) != 0) {
    int error = errno;
    report_error(0, error, "cannot create link %s", quote_name(dest.shown));
    return false;
  }
  return true;
}
