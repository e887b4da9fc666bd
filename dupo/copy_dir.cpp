// Copying a directory source: its destination, then its listing.
#include "dupo/copy_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "dupo/extended_attributes.hpp"
#include "dupo/into_itself.hpp"
#include "dupo/reach_checks.hpp"
#include "dupo/read_ahead.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

namespace {

// Makes the absent destination directory and opens it into `level`.
// Owner rwx while the entries are copied in; the attribute step gives the
// final mode afterwards (the creation mask is 0, so this is the mode).
// Filled by its owner alone while its owner and mode are still to come.
bool make_dest_dir(const node_state& node, const copy_settings& settings, dir_level& level,
                   struct stat& made) {
  const place& dest = node.dest;
  const mode_t mode = creation_is_narrowed(settings)
                          ? S_IRWXU
                          : (node.source_status.st_mode & settings.keep_mask & all_mode_bits) |
                                S_IRWXU;
  if (::mkdirat(dest.dirfd, dest.name, mode) != 0) {
    report_error(0, errno, "cannot create directory %s", quote_name(dest.shown));
    return false;
  }
  level.dest_fd.reset(
      ::openat(dest.dirfd, dest.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!level.dest_fd.valid()) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR || error == ENOENT)
      report_replaced("cannot create directory %s", dest.shown, true);
    else
      report_error(0, error, "cannot create directory %s", quote_name(dest.shown));
    return false;
  }
  if (::fstat(level.dest_fd.get(), &made) != 0) {
    report_error(0, errno, "%s", quote_name(dest.shown));
    return false;
  }
  // What this run made is its own; anything else was put in its place.
  if (!S_ISDIR(made.st_mode) || made.st_uid != settings.effective_uid) {
    report_replaced("cannot create directory %s", dest.shown, true);
    return false;
  }
  level.entries_private = (mode & (S_IWGRP | S_IWOTH)) == 0;
  // Asked once here, so that each entry made in it need not look for an
  // inherited ACL.
  level.passes_on_no_acl = settings.keep_extended_attributes &&
                           !may_pass_on_an_acl(level.dest_fd.get());
  if (settings.report_actions) {
    clear_status_line();
    std::printf("%s -> %s\n", quote_name_in_slot(0, node.source.shown),
                quote_name_in_slot(1, dest.shown));
  }
  return true;
}

// Opens the present destination directory into `level`; it must be the
// directory of its probe. A link is followed only where the user named it.
bool open_dest_dir(const node_state& node, dir_level& level, struct stat& opened) {
  const place& dest = node.dest;
  level.dest_fd.reset(open_held_dir(dest.dirfd, dest.name, no_follow_open_flag(dest.operand)));
  if (!level.dest_fd.valid() || ::fstat(level.dest_fd.get(), &opened) != 0) {
    report_error(0, errno, "cannot access %s", quote_name(dest.shown));
    return false;
  }
  if (!same_identity(opened, node.dest_status)) {
    report_replaced("cannot access %s", dest.shown);
    return false;
  }
  level.plan.dest_uid = node.dest_status.st_uid;
  level.plan.dest_gid = node.dest_status.st_gid;
  return true;
}

// Makes or opens the destination directory into `level`. False after
// reporting.
bool make_or_open_dest(const node_state& node, const copy_settings& settings, dir_level& level) {
  struct stat status {};
  const bool held = node.dest_absent ? make_dest_dir(node, settings, level, status)
                                     : open_dest_dir(node, level, status);
  if (held) level.dest = identity_of(status);
  return held;
}

// The source directory opened into `level`: the descriptor its probe
// opened, or opened now and checked against the probe. False after
// reporting, with the level's source closed.
bool open_source_dir(node_state& node, dir_level& level) {
  if (node.source_fd.valid()) {
    level.source_fd = std::move(node.source_fd);
    return true;
  }
  const place& source = node.source;
  level.source_fd.reset(
      ::openat(source.dirfd, source.name,
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow_open_flag(node.follow)));
  struct stat opened;
  if (!level.source_fd.valid() && !node.follow && (errno == ELOOP || errno == ENOTDIR)) {
    // A link or a file now stands where the probe found a directory.
    report_replaced("cannot access %s", source.shown);
  } else if (!level.source_fd.valid() || ::fstat(level.source_fd.get(), &opened) != 0) {
    report_error(0, errno, "cannot access %s", quote_name(source.shown));
  } else if (!same_file(opened, node.source_status)) {
    report_replaced("cannot access %s", source.shown);
  } else {
    return true;
  }
  level.source_fd.reset();
  return false;
}

// Opens the source directory into `level` and, when `list`, lists it.
// False after reporting, with the level's source closed and no names.
bool open_and_list_source(node_state& node, dir_level& level, bool list) {
  if (!open_source_dir(node, level)) return false;
  if (!list) return true;
  if (!level.names.read(level.source_fd.get())) {
    report_error(0, errno, "cannot access %s", quote_name(node.source.shown));
    level.source_fd.reset();
    return false;
  }
  read_ahead_if_cold(level.source_fd.get(), level.source.device, level.names);
  return true;
}

// Whether the operand's destination is its source or lies below it, so
// that the copy would go on into what it makes.
bool copies_into_itself(const node_state& node) {
  const file_identity source = identity_of(node.source_status);
  if (!node.dest_absent && same_identity(node.dest_status, source)) return true;
  if (node.dest.dirfd != AT_FDCWD) return lies_within(node.dest.dirfd, source);
  return named_dir_lies_within(parent_of_name(node.dest.name).c_str(), source);
}

}  // namespace

dir_outcome copy_directory(node_state& node, const copy_settings& settings, tree_walk& walk) {
  const struct stat& source_status = node.source_status;
  if (walk.on_chain(source_status)) {
    report_error(0, 0, "cannot copy cyclic symbolic link %s", quote_name(node.source.shown));
    return dir_outcome::fail_with_undo;
  }
  if (node.source.operand && copies_into_itself(node)) {
    report_into_itself(node.source.shown, node.dest.shown);
    return dir_outcome::fail_with_undo;
  }
  dir_level level;
  if (!make_or_open_dest(node, settings, level)) return dir_outcome::fail_with_undo;
  // One on another file system is not entered, yet it ends with its
  // attributes as every other directory does.
  const bool enters = !settings.same_device_only || node.parent_device == 0 ||
                      source_status.st_dev == node.parent_device;

  level.source = identity_of(source_status);
  level.record = node.own_record;
  level.source_shown_length = walk.source_shown().size();
  level.dest_shown_length = walk.dest_shown().size();
  level.plan.source = source_status;
  level.plan.dest_absent = node.dest_absent;
  level.plan.inherited_no_acl = node.dest_absent && node.dir_passes_on_no_acl;
  level.entry_failed = !open_and_list_source(node, level, enters);
  walk.push(std::move(level));
  return dir_outcome::entered;
}
