// The copy engine core: one source name to one destination name.
#include "dupo/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "dupo/aside.hpp"
#include "dupo/attributes.hpp"
#include "dupo/copy_data.hpp"
#include "dupo/copy_dir.hpp"
#include "dupo/copy_special.hpp"
#include "dupo/dir_register.hpp"
#include "dupo/hard_links.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/interrupt.hpp"
#include "dupo/links.hpp"
#include "dupo/node_state.hpp"
#include "dupo/overwrite.hpp"
#include "dupo/place.hpp"
#include "dupo/prepare_dest.hpp"
#include "dupo/progress.hpp"
#include "dupo/tree_walk.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

// Puts a backup, or the destination moved aside, back in its place. The
// file has failed whether or not the undo works, so nothing is returned.
void fail_with_undo(node_state& node, const copy_settings& settings) {
  if (copy_interrupted()) end_interrupted_copy();
  if (node.moved.name.empty()) return;
  put_back(node.dest.dirfd, node.dest.name, node.dest.shown, node.moved, settings.report_actions);
  node.moved = displaced_entry{};
}

void report_copy(const node_state& node) {
  clear_status_line();
  std::printf("%s -> %s", quote_name_in_slot(0, node.source.shown),
              quote_name_in_slot(1, node.dest.shown));
  if (!node.moved.name.empty() && !node.moved.aside)
    std::printf(" (backup: %s)", quote_name(node.moved.shown.c_str()));
  std::putchar('\n');
}

enum class node_outcome { copied, failed, entered };

// How the branch for the source's kind ended.
enum class branch_end { attributes, copied, entered, failed };

// The files the data copy leaves open for the attribute step, or the node
// made in place of a fifo or device, held by path alone.
struct open_files {
  unique_fd source;
  unique_fd dest;
  unique_fd node;
};

// Probes the source into `node.source_status` and, when it is a directory
// or has further names (only those can be met again), records its copy in
// `copied`; `earlier_copy` is then where it was copied before, if it was.
// False after reporting.
// An entry below the operand that its listing calls a regular file or a
// directory, when links are not followed, is opened without following a
// link and without waiting, and its status is taken from the descriptor:
// that open is its probe, and the copy goes on with the descriptor. False,
// nothing held, for any other entry and for one that cannot be opened so;
// those are probed by name.
bool probe_by_opening(node_state& node, const copy_settings& settings) {
  if (!node.source.below_operand() || node.follow || settings.make_symlinks ||
      settings.make_hard_links)
    return false;
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  if (node.listed_type == DT_DIR)
    flags |= O_DIRECTORY;
  else if (node.listed_type != DT_REG)
    return false;
  unique_fd fd(::openat(node.source.dirfd, node.source.name, flags));
  if (!fd.valid() || ::fstat(fd.get(), &node.source_status) != 0) return false;
  node.source_fd = std::move(fd);
  return true;
}

bool probe_and_record(node_state& node, const copy_settings& settings, copied_sources& copied,
                      const char*& earlier_copy) {
  const place& source = node.source;
  struct stat& src = node.source_status;
  const int probed = probe_by_opening(node, settings) ? 0
                     : source.below_operand()         ? status_at(source, node.follow, &src)
                                                      : settings.probe_status(source.name, &src);
  if (probed != 0) {
    report_error(0, errno, "cannot stat %s", quote_name(source.shown));
    return false;
  }
  const bool source_is_dir = S_ISDIR(src.st_mode);
  earlier_copy = !source_is_dir && src.st_nlink > 1
                     ? copied.note_copied(node.dest.shown, src.st_ino, src.st_dev)
                     : nullptr;
  if (source_is_dir && !settings.descend) {
    report_error(0, 0, "omitting directory %s", quote_name(source.shown));
    return false;
  }
  return true;
}

// A hard link to the earlier copy of a source with further names, where
// hard links are kept.
[[nodiscard]] branch_end link_to_earlier(const node_state& node, const char* earlier_copy,
                                         const copy_run& run) {
  const copy_root root{run.walk.top_dest_fd(), run.operand_dest, run.operand_source};
  if (!link_to_earlier_copy(node.dest, node.dest_dir_private, node.source_status, earlier_copy,
                            root, run.copied))
    return branch_end::failed;
  return branch_end::copied;
}

// A source directory met before, when links are not followed: one this run
// is filling is being copied into itself; one copied already would become
// a hard link to a directory. Refused after reporting (true); otherwise
// the directory is recorded for its copy (false).
bool met_again(node_state& node, const copy_settings& settings, copy_run& run) {
  if (settings.link_follow != follow_none) return false;
  const copy_root root{run.walk.top_dest_fd(), run.operand_dest, run.operand_source};
  if (run.walk.made_on_chain(node.source_status)) {
    refuse_directory_again(node.dest, true, nullptr, root);
    return true;
  }
  const dir_record earlier = run.dirs.meet_source_dir(identity_of(node.source_status),
                                                      node.parent_record, node.dest.shown,
                                                      node.parent_dest_length, node.own_record);
  if (earlier == no_dir_record) return false;
  refuse_directory_again(node.dest, false, run.dirs.dir_copy_name(earlier), root);
  return true;
}

[[nodiscard]] branch_end copy_dir_branch(node_state& node, const copy_settings& settings,
                                         copy_run& run) {
  if (met_again(node, settings, run)) return branch_end::failed;
  return copy_directory(node, settings, run) == dir_outcome::entered ? branch_end::entered
                                                                     : branch_end::failed;
}

[[nodiscard]] branch_end copy_data_branch(node_state& node, const copy_settings& settings,
                                          copy_run& run, open_files& files) {
  const struct stat& src = node.source_status;
  progress_begin_file(node.source.shown, src.st_size);
  switch (copy_file_data(node, settings, creation_mode(settings, src.st_mode), run, files.source,
                         files.dest)) {
    case data_copy::open: return branch_end::attributes;
    case data_copy::failed: return branch_end::failed;
    case data_copy::complete: break;
  }
  // Made whole, with nothing to give it: only the source is left to close.
  if (!close_source(files.source, node.source.shown)) return branch_end::failed;
  progress_end_file();
  return branch_end::copied;
}

[[nodiscard]] branch_end copy_special_branch(const node_state& node, const copy_settings& settings,
                                             open_files& files, copy_run& run) {
  switch (
      copy_special_file(node.source, node.dest, node.source_status, settings, files.node, run)) {
    case special_outcome::attributes: return branch_end::attributes;
    case special_outcome::done: return branch_end::copied;
    case special_outcome::failed: break;
  }
  return branch_end::failed;
}

// Copies the source by its kind: a link to an earlier copy, a directory, a
// link made instead of a copy, data, or a special file.
[[nodiscard]] branch_end copy_by_kind(node_state& node, const copy_settings& settings,
                                      copy_run& run, const char* earlier_copy, open_files& files) {
  const struct stat& src = node.source_status;
  if (src.st_nlink > 1 && earlier_copy != nullptr && links_to_earlier_copy(settings, src))
    return link_to_earlier(node, earlier_copy, run);
  if (S_ISDIR(src.st_mode)) return copy_dir_branch(node, settings, run);
  if (settings.make_symlinks)
    return make_symlink_to_source(node.source.shown, node.dest, src, run.copied)
               ? branch_end::copied
               : branch_end::failed;
  if (settings.make_hard_links) {
    if (!make_hard_link_to_source(node.source, node.dest)) return branch_end::failed;
    if (src.st_nlink > 1) run.copied.note_copy_made(src);
    return branch_end::copied;
  }
  if (copied_as_data(src, settings)) return copy_data_branch(node, settings, run, files);
  return copy_special_branch(node, settings, files, run);
}

// The attribute step, then the files the data copy left open are closed.
[[nodiscard]] node_outcome finish(node_state& node, const copy_settings& settings,
                                  attribute_refusals& told, open_files& files) {
  attribute_plan plan;
  plan.source = node.source_status;
  plan.dest_absent = node.dest_absent;
  plan.dest_uid = node.dest_status.st_uid;
  plan.dest_gid = node.dest_status.st_gid;
  plan.copied_as_regular = files.dest.valid();
  plan.inherited_no_acl = node.dest_absent && node.dir_passes_on_no_acl;
  const attribute_ends ends{node.source, files.source.get(), node.dest,
                            files.dest.valid() ? files.dest.get() : files.node.get()};
  const bool given = give_attributes(ends, plan, settings, told);
  if (files.source.valid()) {
    if (!close_source(files.source, node.source.shown)) {
      fail_with_undo(node, settings);
      return node_outcome::failed;
    }
    progress_end_file();
  }
  // A file written in place outlives a failed close: a second descriptor
  // lets it still be dated at the epoch.
  unique_fd overwritten;
  if (files.dest.valid() && !node.dest_absent)
    overwritten.reset(::fcntl(files.dest.get(), F_DUPFD_CLOEXEC, 0));
  if (files.dest.valid() && !close_destination(files.dest, node.dest.shown)) {
    // Data not yet stored when the close failed may be lost.
    undo_failed_data(overwritten.get(), node.dest.shown, node.dest_absent,
                     node.dest_absent || S_ISREG(node.dest_status.st_mode), errno);
    fail_with_undo(node, settings);
    return node_outcome::failed;
  }
  return given ? node_outcome::copied : node_outcome::failed;
}

// The steps of copy_node, with its interruptible copy: probe and record,
// prepare the destination, copy by kind, finish.
[[nodiscard]] node_outcome copy_steps(node_state& node, const copy_settings& settings,
                                      copy_run& run, std::optional<interruptible_copy>& copying) {
  const char* earlier_copy = nullptr;
  if (!probe_and_record(node, settings, run.copied, earlier_copy)) return node_outcome::failed;
  const bool source_is_dir = S_ISDIR(node.source_status.st_mode);
  const backup_index_refresh numbering(run.backup_numbers, node.dest.dirfd, node.dest.name,
                                       node.moved.name, settings.backup_type);
  // A directory's entries are copies of their own.
  if (!source_is_dir)
    copying.emplace(node.dest.dirfd, node.dest.name, node.dest.shown, node.moved,
                    settings.report_actions);
  if (!node.dest_absent) {
    switch (prepare_destination(node, settings, run.backup_numbers)) {
      case step_result::go_on: break;
      case step_result::skip:
        // The destination left as it is stands for the copy.
        if (!source_is_dir && node.source_status.st_nlink > 1)
          run.copied.note_copy_made(node.dest_status);
        return node_outcome::copied;
      case step_result::fail: return node_outcome::failed;
    }
  }
  // Directories report themselves when they are created.
  if (settings.report_actions && !source_is_dir) report_copy(node);

  open_files files;
  switch (copy_by_kind(node, settings, run, earlier_copy, files)) {
    case branch_end::attributes: break;
    case branch_end::copied: return node_outcome::copied;
    case branch_end::entered: return node_outcome::entered;
    case branch_end::failed: fail_with_undo(node, settings); return node_outcome::failed;
  }
  return finish(node, settings, run.told, files);
}

// Copies one name. A directory is entered: the walk copies its entries,
// then gives it its attributes. A destination moved aside goes once its
// copy stands.
[[nodiscard]] node_outcome copy_node(node_state& node, const copy_settings& settings,
                                     copy_run& run) {
  std::optional<interruptible_copy> copying;
  node_outcome outcome = copy_steps(node, settings, run, copying);
  if (outcome != node_outcome::failed && node.moved.aside) {
    // An interrupt before this point still puts it back.
    copying.reset();
    if (!drop_aside(node.dest, node.moved)) outcome = node_outcome::failed;
  }
  return outcome;
}

// Copies the next entry of the current level, or leaves the level when
// all were copied. False when the level that ends the walk failed.
[[nodiscard]] bool walk_step(const copy_settings& settings, copy_run& run) {
  tree_walk& walk = run.walk;
  const char* name = walk.next_name();
  if (name == nullptr) {
    const bool done = walk.pop(settings, run.told);
    if (walk.empty()) return done;
    if (!done) walk.current().entry_failed = true;
    return true;
  }
  node_state node;
  node.source = walk.child_source(name);
  node.dest = walk.child_dest(name);
  const dir_level& level = walk.current();
  node.dest_absent = level.plan.dest_absent;
  node.dir_passes_on_no_acl = level.passes_on_no_acl;
  node.dest_dir_private = level.entries_private;
  node.listed_type = walk.next_name_type();
  node.parent_record = level.record;
  node.parent_dest_length = level.dest_shown_length;
  node.parent_device = level.source.device;
  node.follow = walk.follow_below();
  if (copy_node(node, settings, run) == node_outcome::failed) walk.current().entry_failed = true;
  return true;
}

}  // namespace

bool copy_path(const char* source, const char* dest, bool dest_absent,
               const copy_settings& settings, copy_run& run) {
  return copy_path_at(source, held_directory{}, dest, dest, dest_absent, settings, run);
}

bool copy_path_at(const char* source, const held_directory& dest_dir, const char* dest_name,
                  const char* dest, bool dest_absent, const copy_settings& settings,
                  copy_run& run) {
  // The assertion's text is part of the program's messages.
  const copy_settings& options = settings;
  // clang-format off
  assert (valid_options (options));
  // clang-format on
  (void)options;
  run.operand_source = source;
  run.operand_dest = dest;

  tree_walk& walk = run.walk;
  walk.start(source, dest, follows_links_below(settings));
  run.dirs.clear();
  node_state node;
  node.source = place{AT_FDCWD, source, source};
  node.source.operand = true;
  node.dest = place{dest_dir.fd, dest_name, dest, dest_dir.device, dest_dir.inode};
  // A name the driver built inside a directory is reached like an entry of
  // a tree: a link there is replaced, never followed.
  node.dest.operand = dest_dir.fd == AT_FDCWD;
  node.dest_absent = dest_absent;
  node.follow = follows_operand_links(settings);
  bool all_copied = copy_node(node, settings, run) != node_outcome::failed;
  // A file's copy is undone when it is cut short; a tree's is left part
  // done, and the run says so.
  if (!walk.empty()) note_tree_under_way(source);
  while (!walk.empty())
    if (!walk_step(settings, run)) all_copied = false;
  note_tree_under_way(nullptr);
  return all_copied;
}
