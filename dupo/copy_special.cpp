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
                                   const struct stat& source_status, const copy_settings& settings,
                                   copied_sources& copied) {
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
  note_made(copied, dest, source_status);
  if (give_link_attributes(source, dest, source_status, settings) != 0)
    return special_outcome::failed;
  return special_outcome::done;
}

// A fifo at `dest` with `permissions`.
special_outcome make_fifo(const place& dest, const struct stat& source_status, mode_t permissions,
                          copied_sources& copied) {
  if (mknodat(dest.dirfd, dest.name, S_IFIFO | permissions, 0) != 0) {
    int error = errno;
    report_error(0, error, "cannot create fifo %s", quote_name(dest.shown));
    return special_outcome::failed;
  }
  note_made(copied, dest, source_status);
  return special_outcome::attributes;
}

// A block or character device at `dest` with `permissions`, for the
// source's device number.
special_outcome make_device(const place& dest, const struct stat& source_status, mode_t permissions,
                            copied_sources& copied) {
  // The node's type travels with its permissions.
  mode_t mode = (source_status.st_mode & S_IFMT) | permissions;
  if (mknodat(dest.dirfd, dest.name, mode, source_status.st_rdev) != 0) {
    int error = errno;
    report_error(0, error, "cannot create special file %s", quote_name(dest.shown));
    return special_outcome::failed;
  }
  note_made(copied, dest, source_status);
  return special_outcome::attributes;
}

}  // namespace

special_outcome copy_special_file(const place& source, const place& dest,
                                  const struct stat& source_status, const copy_settings& settings,
                                  copied_sources& copied) {
  mode_t permissions = creation_mode(settings, source_status.st_mode) & all_mode_bits;
  if (S_ISFIFO(source_status.st_mode)) return make_fifo(dest, source_status, permissions, copied);
  if (S_ISBLK(source_status.st_mode) || S_ISCHR(source_status.st_mode))
    return make_device(dest, source_status, permissions, copied);
  if (S_ISLNK(source_status.st_mode)) {
    return copy_symbolic_link(source, dest, source_status, settings, copied);
  }
  report_error(0, 0, "%s has unknown file type", quote_name(source.shown));
  return special_outcome::failed;
}
