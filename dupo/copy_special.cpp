// Links made instead of copies, and copies of links and special files.
#include "dupo/copy_special.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"

namespace {

// Link contents are first read through a buffer of this size.
constexpr std::size_t link_read_limit = 513;

// A relative link is relative to its own directory, so it names the source
// only when that directory is the current one. A directory part that cannot
// be examined gets the benefit of the doubt.
bool dest_dir_is_current(const char* dest) {
  std::string dir = parent_of_name(dest);
  if (dir == ".") {
    return true;
  }
  struct stat dot_status;
  struct stat dir_status;
  if (stat(".", &dot_status) != 0 || stat(dir.c_str(), &dir_status) != 0) {
    return true;
  }
  return dot_status.st_dev == dir_status.st_dev && dot_status.st_ino == dir_status.st_ino;
}

// The contents of symbolic link `name`, whole. A result that fills the
// buffer may have been cut, so it is read again through a larger one.
// Returns false with errno set when the link cannot be read.
bool read_link_contents(const char* name, std::string& contents) {
  std::vector<char> buffer(link_read_limit);
  for (;;) {
    ssize_t length = readlink(name, buffer.data(), buffer.size());
    if (length < 0) {
      return false;
    }
    if (static_cast<std::size_t>(length) < buffer.size()) {
      contents.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Recreates symbolic link `source` as `dest`, with the source's owner under
// keep_ownership and the source's access and modification times under
// keep_times. A copied link gets no permissions.
special_outcome copy_symbolic_link(const char* source, const char* dest,
                                   const struct stat& source_status,
                                   const copy_settings& settings) {
  std::string contents;
  if (!read_link_contents(source, contents)) {
    int error = errno;
    report_error(0, error, "cannot read symbolic link %s", quote_name(source));
    return special_outcome::failed;
  }
  if (symlink(contents.c_str(), dest) != 0) {
    int error = errno;
    report_error(0, error, "cannot create symbolic link %s", quote_name(dest));
    return special_outcome::failed;
  }
  if (settings.keep_ownership && lchown(dest, source_status.st_uid, source_status.st_gid) != 0 &&
      !ownership_refusal_ignored(errno, settings)) {
    report_error(0, errno, "preserving ownership for %s", dest);
    return special_outcome::failed;
  }
  if (settings.keep_times) {
    // The link's own times; a file system that cannot set them costs the
    // copy nothing, as for directories.
    const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    utimensat(AT_FDCWD, dest, times, AT_SYMLINK_NOFOLLOW);
  }
  return special_outcome::done;
}

}  // namespace

int make_symlink_to_source(const char* source, const char* dest) {
  if (source[0] != '/' && !dest_dir_is_current(dest)) {
    report_error(0, 0, "%s: can make relative symbolic links only in current directory",
                 quote_name(dest));
    return -1;
  }
  if (symlink(source, dest) != 0) {
    int error = errno;
    report_error(0, error, "cannot create symbolic link %s to %s", quote_name_in_slot(0, dest),
                 quote_name_in_slot(1, source));
    return -1;
  }
  return 0;
}

int make_hard_link_to_source(const char* source, const char* dest) {
  if (link(source, dest) != 0) {
    int error = errno;
    report_error(0, error, "cannot create link %s", quote_name(dest));
    return -1;
  }
  return 0;
}

special_outcome copy_special_file(const char* source, const char* dest,
                                  const struct stat& source_status, const copy_settings& settings) {
  mode_t permissions = target_mode(settings, source_status.st_mode) & all_mode_bits;
  if (S_ISFIFO(source_status.st_mode)) {
    if (mkfifo(dest, permissions) != 0) {
      int error = errno;
      report_error(0, error, "cannot create fifo %s", quote_name(dest));
      return special_outcome::failed;
    }
    return special_outcome::attributes;
  }
  if (S_ISBLK(source_status.st_mode) || S_ISCHR(source_status.st_mode)) {
    // The node's type travels with its permissions.
    mode_t mode = (source_status.st_mode & S_IFMT) | permissions;
    if (mknod(dest, mode, source_status.st_rdev) != 0) {
      int error = errno;
      report_error(0, error, "cannot create special file %s", quote_name(dest));
      return special_outcome::failed;
    }
    return special_outcome::attributes;
  }
  if (S_ISLNK(source_status.st_mode)) {
    return copy_symbolic_link(source, dest, source_status, settings);
  }
  report_error(0, 0, "%s has unknown file type", quote_name(source));
  return special_outcome::failed;
}
