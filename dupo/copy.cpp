// The copy engine core: one source name to one destination name.
#include "dupo/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "dupo/aside.hpp"
#include "dupo/copy_data.hpp"
#include "dupo/copy_dir.hpp"
#include "dupo/copy_special.hpp"
#include "dupo/hard_links.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/interrupt.hpp"
#include "dupo/links.hpp"
#include "dupo/overwrite.hpp"
#include "dupo/place.hpp"
#include "dupo/progress.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"
#include "support/yesno.hpp"

namespace {

// The names of the current copy_path call, for the into-itself message.
const char* top_source_name = nullptr;
const char* top_dest_name = nullptr;

}  // namespace

namespace {

bool later_than(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// What one copy_node call has learnt about its destination.
struct node_state {
  struct stat source_status {};
  struct stat dest_status {};  // valid when the destination was found present
  bool dest_absent;
  displaced_entry moved;  // the backup made, or the destination moved aside
};

// Puts a backup, or the destination moved aside, back in its place. Always
// returns 1: the file failed whether or not the undo worked.
int fail_with_undo(node_state& state, const place& dest, const copy_settings& settings) {
  if (copy_interrupted()) end_interrupted_copy();
  const displaced_entry& moved = state.moved;
  if (moved.name.empty()) return 1;
  if (::renameat(dest.dirfd, moved.name.c_str(), dest.dirfd, dest.name) != 0) {
    report_error(0, errno, "cannot un-backup %s", quote_name(dest.shown));
  } else if (settings.report_actions && !moved.aside) {
    clear_status_line();
    std::printf("%s -> %s (unbackup)\n", quote_name_in_slot(0, moved.shown.c_str()),
                quote_name_in_slot(1, dest.shown));
  }
  state.moved = displaced_entry{};
  return 1;
}

int access_at(const place& where, int mode) {
  if (where.dirfd == AT_FDCWD) return effective_access(where.name, mode);
  return effective_access_at(where.dirfd, where.name, mode);
}

// Asks before replacing `dest`. Returns 1 to go on, 0 when declined, -1
// after reporting a failure to make the destination writable.
int confirm_overwrite(const place& dest, const struct stat& dest_status) {
  const bool writable = access_at(dest, W_OK) == 0;
  clear_status_line();
  if (writable) {
    std::fprintf(stderr, "%s: overwrite %s? ", tool_name, quote_name(dest.shown));
  } else {
    std::fprintf(stderr, "%s: overwrite %s, overriding mode %04lo? ", tool_name,
                 quote_name(dest.shown),
                 static_cast<unsigned long>(dest_status.st_mode & all_mode_bits));
  }
  if (!read_yes_no()) return 0;
  // Only a destination the user cannot write needs a change: owner-write
  // is added and the other bits are kept. A link inside a tree is replaced,
  // never changed through.
  if (writable || (dest.below_operand() && S_ISLNK(dest_status.st_mode))) return 1;
  if (::fchmodat(dest.dirfd, dest.name, (dest_status.st_mode & all_mode_bits) | S_IWUSR, 0) != 0) {
    report_error(0, errno, "%s", escape_name(dest.shown));
    return -1;
  }
  return 1;
}

enum class step_result { go_on, skip, fail };

// Whether moving the destination to `backup` takes away the source: the
// backup name is the source's own entry, however either is spelt, or the
// entry the source is reached through by a link (its data would go with
// it). A name that is only another hard link of the source keeps nothing
// from it.
bool backup_destroys_source(const place& source, const place& backup,
                            const struct stat& source_status) {
  if (same_place(source, backup)) return true;
  struct stat at_backup;
  struct stat source_entry;
  const auto is_source = [&](const struct stat& status) {
    return status.st_dev == source_status.st_dev && status.st_ino == source_status.st_ino;
  };
  return status_at(backup, false, &at_backup) == 0 && is_source(at_backup) &&
         status_at(source, false, &source_entry) == 0 && !is_source(source_entry);
}

// Moves the existing destination to its backup name, when backups are made.
step_result make_backup(const place& source, const place& dest, node_state& state,
                        const copy_settings& settings) {
  std::string backup;
  std::string shown;
  if (dest.dirfd != AT_FDCWD) {
    backup = make_backup_name_at(dest.dirfd, dest.name, settings.backup_type);
    shown.assign(dest.shown, std::strlen(dest.shown) - std::strlen(dest.name));
    shown += backup;
  } else {
    backup = make_backup_name(dest.name, settings.backup_type);
    shown = backup;
  }
  if (backup.empty()) {
    report_no_backup_name(dest.shown);
    return step_result::fail;
  }
  const place backup_place{dest.dirfd, backup.c_str(), shown.c_str(), dest.dir_device,
                           dest.dir_inode};
  if (backup_destroys_source(source, backup_place, state.source_status)) {
    report_error(0, 0, "backing up %s would destroy source;  %s not copied",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, source.shown));
    return step_result::fail;
  }
  if (::renameat(dest.dirfd, dest.name, dest.dirfd, backup.c_str()) == 0) {
    state.moved.name = std::move(backup);
    state.moved.shown = std::move(shown);
  } else if (errno != ENOENT) {
    report_error(0, errno, "cannot backup %s", quote_name(dest.shown));
    return step_result::fail;
  }
  // Vanished before the rename: nothing to keep, nothing in the way.
  state.dest_absent = true;
  return step_result::go_on;
}

// The destination's status: an operand by the settings' probe, an entry
// below one without following a link (a link there is never written
// through).
int probe_dest(const place& dest, const copy_settings& settings, struct stat* status) {
  if (dest.below_operand()) return status_at(dest, false, status);
  if (dest.dirfd == AT_FDCWD) return settings.probe_status(dest.name, status);
  return status_at(dest, settings.probe_status != link_status, status);
}

// Whether the source's bytes are copied into a regular file.
bool copied_as_data(const struct stat& source, const copy_settings& settings) {
  if (settings.make_symlinks || settings.make_hard_links || S_ISDIR(source.st_mode)) return false;
  return S_ISREG(source.st_mode) || (settings.regular_for_specials && !S_ISLNK(source.st_mode));
}

// A destination named whole that is a link to nothing: a file is never
// created through it. -f and --remove-destination replace the link.
step_result dangling_destination(const place& dest, node_state& state,
                                 const copy_settings& settings) {
  if (!settings.remove_before_open && !settings.remove_after_failed_open) {
    report_error(0, 0, "not writing through dangling symbolic link %s", quote_name(dest.shown));
    return step_result::fail;
  }
  if (move_aside(dest, state.moved) != 0) return step_result::fail;
  state.dest_absent = true;
  return step_result::go_on;
}

// Whether `dest`, probed as `status` (the destination named whole, which a
// data copy writes through a link), is a link that leads nowhere.
bool dangles(const place& dest, const struct stat* status) {
  if (!dest.operand) return false;
  struct stat found;
  if (status == nullptr) return status_at(dest, false, &found) == 0 && S_ISLNK(found.st_mode);
  return S_ISLNK(status->st_mode) && status_at(dest, true, &found) != 0 && errno == ENOENT;
}

// The checks and preparations for a destination that may exist.
step_result prepare_destination(const place& source, const place& dest, node_state& state,
                                bool follows, const copy_settings& settings) {
  if (probe_dest(dest, settings, &state.dest_status) != 0) {
    if (errno == ENOENT) {
      if (copied_as_data(state.source_status, settings) && dangles(dest, nullptr))
        return dangling_destination(dest, state, settings);
      state.dest_absent = true;
      return step_result::go_on;
    }
    report_error(0, errno, "cannot stat %s", quote_name(dest.shown));
    return step_result::fail;
  }

  const struct stat& src = state.source_status;
  const struct stat& dst = state.dest_status;
  switch (overwrite_is_safe(source, src, dest, dst, settings, follows)) {
    case overwrite_verdict::safe: break;
    case overwrite_verdict::unsafe:
      report_error(0, 0, "%s and %s are the same file", quote_name_in_slot(0, source.shown),
                   quote_name_in_slot(1, dest.shown));
      return step_result::fail;
    case overwrite_verdict::nothing_to_do: return step_result::skip;
  }

  const bool source_is_dir = S_ISDIR(src.st_mode);
  const bool dest_is_dir = S_ISDIR(dst.st_mode);
  if (source_is_dir && !dest_is_dir) {
    report_error(0, 0, "cannot overwrite non-directory %s with directory %s",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, source.shown));
    return step_result::fail;
  }
  if (!source_is_dir && dest_is_dir) {
    report_error(0, 0, "cannot overwrite directory %s with non-directory", quote_name(dest.shown));
    return step_result::fail;
  }
  if (!source_is_dir && settings.only_if_newer && !later_than(src.st_mtim, dst.st_mtim))
    return step_result::skip;
  if (!source_is_dir && settings.ask_before_overwrite) {
    const int answer = confirm_overwrite(dest, dst);
    if (answer == 0) return step_result::skip;
    if (answer < 0) return step_result::fail;
  }

  if (settings.backup_type != backup_none && !dest_is_dir)
    return make_backup(source, dest, state, settings);
  if (dest_is_dir) return step_result::go_on;  // merged into, stays present
  const bool data = copied_as_data(src, settings);
  if (data && dangles(dest, &dst)) return dangling_destination(dest, state, settings);
  // Inside a tree only a regular file is ever written into: a link, fifo
  // or device there is replaced.
  const bool replaced_in_tree = dest.below_operand() && !S_ISREG(dst.st_mode);
  if (settings.remove_before_open || (!follows && !S_ISREG(src.st_mode)) || replaced_in_tree) {
    if (move_aside(dest, state.moved) != 0) return step_result::fail;
    state.dest_absent = true;
  }
  return step_result::go_on;
}

void report_copy(const place& source, const place& dest, const node_state& state) {
  clear_status_line();
  std::printf("%s -> %s", quote_name_in_slot(0, source.shown), quote_name_in_slot(1, dest.shown));
  if (!state.moved.name.empty() && !state.moved.aside)
    std::printf(" (backup: %s)", quote_name(state.moved.shown.c_str()));
  std::putchar('\n');
}

enum class node_outcome { copied, failed, entered };

node_outcome as_outcome(int result) {
  return result == 0 ? node_outcome::copied : node_outcome::failed;
}

// The steps of copy_node, with its state and its interruptible copy.
node_outcome copy_steps(const place& source, const place& dest, dev_t parent_device,
                        bool follows, const copy_settings& settings, tree_walk& walk,
                        node_state& state, std::optional<interruptible_copy>& copying) {
  const struct stat& src = state.source_status;
  const int probed = source.below_operand() ? status_at(source, follows, &state.source_status)
                                            : settings.probe_status(source.name, &state.source_status);
  if (probed != 0) {
    report_error(0, errno, "cannot stat %s", quote_name(source.shown));
    return node_outcome::failed;
  }
  const bool source_is_dir = S_ISDIR(src.st_mode);
  // Only a directory or a file with further names can ever be looked up
  // again, so only those are recorded.
  const char* earlier_copy = source_is_dir || src.st_nlink > 1
                                 ? note_copied(dest.shown, src.st_ino, src.st_dev)
                                 : nullptr;

  if (source_is_dir && !settings.descend) {
    report_error(0, 0, "omitting directory %s", quote_name(source.shown));
    return node_outcome::failed;
  }
  const backup_index_refresh numbering(dest.dirfd, dest.name, state.moved.name,
                                       settings.backup_type);
  // A directory's entries are copies of their own.
  if (!source_is_dir)
    copying.emplace(dest.dirfd, dest.name, dest.shown, state.moved, settings.report_actions);

  if (!state.dest_absent) {
    switch (prepare_destination(source, dest, state, follows, settings)) {
      case step_result::go_on: break;
      case step_result::skip:
        // The destination left as it is stands for the copy.
        if (!source_is_dir && src.st_nlink > 1) note_copy_made(state.dest_status);
        return node_outcome::copied;
      case step_result::fail: return node_outcome::failed;
    }
  }

  // Directories report themselves when they are created.
  if (settings.report_actions && !source_is_dir) report_copy(source, dest, state);

  if (settings.link_follow == follow_none && src.st_nlink > 1 && earlier_copy != nullptr) {
    const copy_root root{walk.top_dest_fd(), top_dest_name, top_source_name};
    if (link_to_earlier_copy(dest, src, earlier_copy, root) != 0)
      return as_outcome(fail_with_undo(state, dest, settings));
    return node_outcome::copied;
  }

  attribute_plan plan;
  plan_from_source(plan, src);
  unique_fd dest_fd;
  if (source_is_dir) {
    switch (copy_directory(source, dest, src, state.dest_status, state.dest_absent, parent_device,
                           follows, settings, walk)) {
      case dir_outcome::entered: return node_outcome::entered;
      case dir_outcome::fail_with_undo: return as_outcome(fail_with_undo(state, dest, settings));
      case dir_outcome::done: return node_outcome::copied;
    }
  } else if (settings.make_symlinks) {
    if (make_symlink_to_source(source.shown, dest, src) != 0)
      return as_outcome(fail_with_undo(state, dest, settings));
    return node_outcome::copied;
  } else if (settings.make_hard_links) {
    if (make_hard_link_to_source(source, dest) != 0)
      return as_outcome(fail_with_undo(state, dest, settings));
    if (src.st_nlink > 1) note_copy_made(src);
    return node_outcome::copied;
  } else if (S_ISREG(src.st_mode) || (settings.regular_for_specials && !S_ISLNK(src.st_mode))) {
    plan.copied_as_regular = true;
    progress_begin_file(source.shown, src.st_size);
    if (copy_file_data(source, dest, settings, creation_mode(settings, src.st_mode),
                       state.dest_absent, src, follows, state.dest_status, state.moved,
                       dest_fd) != 0)
      return as_outcome(fail_with_undo(state, dest, settings));
    progress_end_file();
  } else {
    switch (copy_special_file(source, dest, src, settings)) {
      case special_outcome::attributes: break;
      case special_outcome::done: return node_outcome::copied;
      case special_outcome::failed: return as_outcome(fail_with_undo(state, dest, settings));
    }
  }

  plan.dest_absent = state.dest_absent;
  plan.dest_uid = state.dest_status.st_uid;
  plan.dest_gid = state.dest_status.st_gid;
  int result = give_attributes(dest_fd.get(), dest, plan, settings);
  if (dest_fd.valid() && close_destination(dest_fd, dest.shown) != 0)
    return as_outcome(fail_with_undo(state, dest, settings));
  return as_outcome(result);
}

// Copies one name. `parent_device` is the device of the parent source
// directory (0 for an operand); `follows` whether the source probe follows
// links. A directory is entered: the walk copies its entries, then gives it
// its attributes. A destination moved aside goes once its copy stands.
node_outcome copy_node(const place& source, const place& dest, bool dest_absent,
                       dev_t parent_device, bool follows, const copy_settings& settings,
                       tree_walk& walk) {
  node_state state;
  state.dest_absent = dest_absent;
  std::optional<interruptible_copy> copying;
  node_outcome outcome =
      copy_steps(source, dest, parent_device, follows, settings, walk, state, copying);
  if (outcome != node_outcome::failed && state.moved.aside) {
    // An interrupt before this point still puts it back.
    copying.reset();
    if (drop_aside(dest, state.moved) != 0) outcome = node_outcome::failed;
  }
  return outcome;
}

}  // namespace

int copy_path(const char* source, const char* dest, bool dest_absent,
              const copy_settings& options) {
  return copy_path_at(source, held_directory{}, dest, dest, dest_absent, options);
}

int copy_path_at(const char* source, const held_directory& dest_dir, const char* dest_name,
                 const char* dest, bool dest_absent, const copy_settings& options) {
  // clang-format off
  assert (valid_options (options));
  // clang-format on
  top_source_name = source;
  top_dest_name = dest;

  static tree_walk walk;
  walk.start(source, dest);
  place top_source{AT_FDCWD, source, source};
  top_source.operand = true;
  place top_dest{dest_dir.fd, dest_name, dest, dest_dir.device, dest_dir.inode};
  // A name the driver built inside a directory is reached like an entry of
  // a tree: a link there is replaced, never followed.
  top_dest.operand = dest_dir.fd == AT_FDCWD;
  const bool follows_below = options.link_follow == follow_all;
  node_outcome outcome = copy_node(top_source, top_dest, dest_absent, 0,
                                   options.probe_status != link_status, options, walk);
  int result = outcome == node_outcome::failed ? 1 : 0;
  while (!walk.empty()) {
    const char* name = walk.next_name();
    if (name == nullptr) {
      const int done = walk.pop(options);
      if (walk.empty()) {
        result |= done;
      } else if (done != 0) {
        walk.current().entry_failed = true;
      }
      continue;
    }
    const place child_source = walk.child_source(name);
    const place child_dest = walk.child_dest(name);
    const dir_level& level = walk.current();
    outcome = copy_node(child_source, child_dest, level.children_absent, level.source_device,
                        follows_below, options, walk);
    if (outcome == node_outcome::failed) walk.current().entry_failed = true;
  }
  return result;
}
