// Links made instead of copies, and copies of links and special files.
#include "dupo/copy_special.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dupo/attributes.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/reach_checks.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {


// Link contents are first read through a buffer of this size.
constexpr std::size_t link_read_limit = 513;

// A relative link is relative to its own directory, so it names the source
// only when that directory is the current one. A directory that cannot be
// examined gets the benefit of the doubt.
bool dest_dir_is_current(const place& dest) {
  struct stat dot_status;
  struct stat dir_status;
  if (dest.dirfd != AT_FDCWD) {
    if (stat(".", &dot_status) != 0) return true;
    return dot_status.st_dev == dest.dir_device && dot_status.st_ino == dest.dir_inode;
  }
  std::string dir = parent_of_name(dest.name);
  if (dir == ".") return true;
  if (stat(".", &dot_status) != 0 || stat(dir.c_str(), &dir_status) != 0) return true;
  return dot_status.st_dev == dir_status.st_dev && dot_status.st_ino == dir_status.st_ino;
}

// The contents of symbolic link `where`, whole. A result that fills the
// buffer may have been cut, so it is read again through a larger one.
// Returns false with errno set when the link cannot be read.
bool read_link_contents(const place& where, std::string& contents) {
  std::vector<char> buffer(link_read_limit);
  for (;;) {
    ssize_t length = readlinkat(where.dirfd, where.name, buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      contents.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The status of the entry just made at `dest`, for the hard-link step of a
// source with further names.
void note_made(const place& dest, const struct stat& source_status) {
  if (source_status.st_nlink <= 1) return;
  struct stat made;
  if (fstatat(dest.dirfd, dest.name, &made, AT_SYMLINK_NOFOLLOW) == 0) note_copy_made(made);
}

// Recreates symbolic link `source` as `dest`, with the source's owner under
// keep_ownership and the source's access and modification times under
// keep_times. A copied link gets no permissions.
special_outcome copy_symbolic_link(const place& source, const place& dest,
                                   const struct stat& source_status,
                                   const copy_settings& settings) {
  std::string contents;
  if (!read_link_contents(source, contents)) {
    int error = errno;
    if (error == EINVAL && source.below_operand()) {
      // No longer a link: something else was put in its place.
      report_replaced("cannot read symbolic link %s", source.shown);
    } else {
      report_error(0, error, "cannot read symbolic link %s", quote_name(source.shown));
    }
    return special_outcome::failed;
  }
  if (symlinkat(contents.c_str(), dest.dirfd, dest.name) != 0) {
    int error = errno;
    report_error(0, error, "cannot create symbolic link %s", quote_name(dest.shown));
    return special_outcome::failed;
  }
  note_made(dest, source_status);
  if (give_link_attributes(source, dest, source_status, settings) != 0)
    return special_outcome::failed;
  return special_outcome::done;
}

// The directory holding `earlier_copy` (its full name), reached from the
// operand's destination one component at a time without following links;
// `name` is set to the last component. Returns a descriptor (AT_FDCWD for
// the operand's destination itself, or `dest`'s own directory when the
// earlier copy shares it), or -1 with errno set.
int reach_earlier_copy(const char* earlier_copy, const place& dest, const copy_root& root,
                       unique_fd& opened, const char*& name) {
  const std::size_t top_length = std::strlen(root.top);
  const std::size_t length = std::strlen(earlier_copy);
  if (length <= top_length || std::strncmp(earlier_copy, root.top, top_length) != 0 ||
      root.top_fd < 0) {
    name = earlier_copy;
    return AT_FDCWD;
  }
  const char* last = std::strrchr(earlier_copy + top_length, '/');
  name = last != nullptr ? last + 1 : earlier_copy + top_length;
  // Most links share a directory with the file they repeat.
  const std::size_t dir_part = static_cast<std::size_t>(name - earlier_copy);
  const std::size_t dest_dir_part = std::strlen(dest.shown) - std::strlen(dest.name);
  if (dest.dirfd != AT_FDCWD && dir_part == dest_dir_part &&
      std::strncmp(earlier_copy, dest.shown, dir_part) == 0)
    return dest.dirfd;

  int at = root.top_fd;
  std::string component;
  for (const char* from = earlier_copy + top_length; from < name;) {
    while (*from == '/') ++from;
    const char* end = std::strchr(from, '/');
    if (end == nullptr || from >= name) break;
    component.assign(from, end);
    const int next = openat(at, component.c_str(),
                            search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    opened.reset(next);
    at = next;
    from = end;
  }
  return at;
}

}  // namespace

int make_symlink_to_source(const char* source, const place& dest,
                           const struct stat& source_status) {
  if (source[0] != '/' && !dest_dir_is_current(dest)) {
    report_error(0, 0, "%s: can make relative symbolic links only in current directory",
                 quote_name(dest.shown));
    return -1;
  }
  if (symlinkat(source, dest.dirfd, dest.name) != 0) {
    int error = errno;
    report_error(0, error, "cannot create symbolic link %s to %s",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, source));
    return -1;
  }
  note_made(dest, source_status);
  return 0;
}

int make_hard_link_to_source(const place& source, const place& dest) {
  if (linkat(source.dirfd, source.name, dest.dirfd, dest.name, 0) != 0) {
    int error = errno;
    report_error(0, error, "cannot create link %s", quote_name(dest.shown));
    return -1;
  }
  return 0;
}

int link_to_earlier_copy(const place& dest, const struct stat& source_status,
                         const char* earlier_copy, const copy_root& root) {
  struct stat made {};
  const bool known = earlier_copy_made(source_status.st_ino, source_status.st_dev, made);
  if (S_ISDIR(source_status.st_mode)) {
    if (known && made.st_dev == source_status.st_dev && made.st_ino == source_status.st_ino) {
      report_error(0, 0, "cannot copy a directory, %s, into itself, %s",
                   quote_name_in_slot(0, root.top_source), quote_name_in_slot(1, root.top));
      return -1;
    }
    report_error(0, 0, "will not create hard link %s to directory %s",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, earlier_copy));
    return -1;
  }

  unique_fd opened;
  const char* name = nullptr;
  const int at = reach_earlier_copy(earlier_copy, dest, root, opened, name);
  if (at == -1 || linkat(at, name, dest.dirfd, dest.name, 0) != 0) {
    const int error = errno;
    report_error(0, error, "cannot create hard link %s to %s", quote_name_in_slot(0, dest.shown),
                 quote_name_in_slot(1, earlier_copy));
    return -1;
  }
  struct stat linked;
  if (known && fstatat(dest.dirfd, dest.name, &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
      linked.st_dev == made.st_dev && linked.st_ino == made.st_ino)
    return 0;
  unlinkat(dest.dirfd, dest.name, 0);
  report_error(0, 0, "cannot create hard link %s to %s: the earlier copy was replaced after it was made",
               quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, earlier_copy));
  return -1;
}

special_outcome copy_special_file(const place& source, const place& dest,
                                  const struct stat& source_status, const copy_settings& settings) {
  mode_t permissions = creation_mode(settings, source_status.st_mode) & all_mode_bits;
  if (S_ISFIFO(source_status.st_mode)) {
    if (mknodat(dest.dirfd, dest.name, S_IFIFO | permissions, 0) != 0) {
      int error = errno;
      report_error(0, error, "cannot create fifo %s", quote_name(dest.shown));
      return special_outcome::failed;
    }
    note_made(dest, source_status);
    return special_outcome::attributes;
  }
  if (S_ISBLK(source_status.st_mode) || S_ISCHR(source_status.st_mode)) {
    // The node's type travels with its permissions.
    mode_t mode = (source_status.st_mode & S_IFMT) | permissions;
    if (mknodat(dest.dirfd, dest.name, mode, source_status.st_rdev) != 0) {
      int error = errno;
      report_error(0, error, "cannot create special file %s", quote_name(dest.shown));
      return special_outcome::failed;
    }
    note_made(dest, source_status);
    return special_outcome::attributes;
  }
  if (S_ISLNK(source_status.st_mode)) {
    return copy_symbolic_link(source, dest, source_status, settings);
  }
  report_error(0, 0, "%s has unknown file type", quote_name(source.shown));
  return special_outcome::failed;
}
