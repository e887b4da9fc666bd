// Copies of sources that are neither regular files nor directories: fifos,
// device nodes and symbolic links.
#include "dupo/copy_special.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dupo/attributes.hpp"
#include "dupo/hard_links.hpp"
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

// Whether `made`, the node just held at the name a node was made at, is
// that node: of its type (and device number), owned by this process, with
// no other name, on the destination's file system. What someone exchanged
// in at the name fails one of these.
bool is_node_made(const struct stat& made, const place& dest, mode_t type, dev_t rdev) {
  return (made.st_mode & S_IFMT) == type && made.st_uid == ::geteuid() && made.st_nlink == 1 &&
         (type == S_IFIFO || made.st_rdev == rdev) &&
         (dest.dirfd == AT_FDCWD || made.st_dev == dest.dir_device);
}

// Makes a node of `mode` (type and permissions) at `dest` and holds it by
// path alone in `held`, checked to be the node made, so that its
// attributes never go to whatever stands at the name by then.
special_outcome make_node(const place& dest, const struct stat& source_status, mode_t mode,
                          unique_fd& held) {
  const bool fifo = S_ISFIFO(mode);
  const char* const what = fifo ? "cannot create fifo %s" : "cannot create special file %s";
  const dev_t rdev = fifo ? 0 : source_status.st_rdev;
  if (::mknodat(dest.dirfd, dest.name, mode, rdev) != 0) {
    if (fifo) {
      report_error(0, errno, "cannot create fifo %s", quote_name(dest.shown));
    } else {
      report_error(0, errno, "cannot create special file %s", quote_name(dest.shown));
    }
    return special_outcome::failed;
  }
  held.reset(::openat(dest.dirfd, dest.name, search_only_open_flag | O_NOFOLLOW | O_CLOEXEC));
  struct stat made;
  if (!held.valid() || ::fstat(held.get(), &made) != 0 ||
      !is_node_made(made, dest, mode & S_IFMT, rdev)) {
    held.reset();
    report_replaced(what, dest.shown, true);
    return special_outcome::failed;
  }
  if (source_status.st_nlink > 1) note_copy_made(made);
  return special_outcome::attributes;
}

}  // namespace

special_outcome copy_special_file(const place& source, const place& dest,
                                  const struct stat& source_status, const copy_settings& settings,
                                  unique_fd& made) {
  const mode_t permissions = creation_mode(settings, source_status.st_mode) & all_mode_bits;
  // The node's type travels with its permissions.
  const mode_t mode = (source_status.st_mode & S_IFMT) | permissions;
  if (S_ISFIFO(source_status.st_mode) || S_ISBLK(source_status.st_mode) ||
      S_ISCHR(source_status.st_mode))
    return make_node(dest, source_status, mode, made);
  if (S_ISLNK(source_status.st_mode)) {
    return copy_symbolic_link(source, dest, source_status, settings);
  }
  report_error(0, 0, "%s has unknown file type", quote_name(source.shown));
  return special_outcome::failed;
}
