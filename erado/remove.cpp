// The removal walk: an entry removed by its type, a directory emptied from
// inside and then removed.
#include "erado/remove.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/descent.hpp"
#include "erado/dir_stack.hpp"
#include "erado/drive_operand.hpp"
#include "erado/growing_stack.hpp"
#include "erado/listing.hpp"
#include "erado/prompts.hpp"
#include "erado/root_guard.hpp"
#include "erado/skip_set.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"

namespace {

void fill_from_status(entry_spec& entry, const struct stat& status) {
  entry.mode = status.st_mode;
  entry.inode = status.st_ino;
  entry.device = status.st_dev;
  entry.have_filetype_mode = true;
  entry.have_permission_bits = true;
  entry.have_identity = true;
}

removal_status worse(removal_status a, removal_status b) { return a > b ? a : b; }

// Whether the walk may enter directory `entry`. The operand itself (depth
// 0) always may, and its device is recorded; a directory below it may not
// under one_file_system when it lies on another device, something being
// mounted there: false after a diagnostic.
bool within_operand_device(const entry_spec& entry, removal_run& run) {
  if (run.path.depth() == 0) {
    run.operand_device = entry.device;
    return true;
  }
  if (!run.options.one_file_system || entry.device == run.operand_device) return true;
  report_error(0, 0, "skipping %s: it is on a different file system from the operand",
               run.path.quoted_display_name(entry.name));
  return false;
}

// The last steps for a directory whose entries are gone, or were meant to
// be (`entries_status`): the interactive question, the verbose line, rmdir.
[[nodiscard]] removal_status remove_emptied_directory(const char* name,
                                                      removal_status entries_status,
                                                      removal_run& run) {
  const removal_options& options = run.options;
  if (!agree_to_remove_emptied(name, entries_status, run)) return removal_declined;

  if (options.verbose)
    std::printf("removing the directory itself: %s\n", run.path.quoted_display_name(name));

  if (rmdir(name) == 0) return entries_status;
  int saved_errno = errno;
  if (saved_errno == ENOENT && options.force) return entries_status;
  if (saved_errno == EINVAL && same_inode_names(".", name)) {
    report_error(0, 0, "cannot remove current directory %s", run.path.quoted_display_name(name));
    return removal_failed;
  }
  report_error(0, saved_errno, "cannot remove directory %s", run.path.quoted_display_name(name));
  return removal_failed;
}

// How a pass over a level's listing ended.
enum class pass_end {
  done,     // at the end, with nothing entered: nothing new can be left
  entered,  // at the end after entering directories: look again for what appeared
  lost,     // a deeper level closed the listing
};

// Removes the entries of `listing` that `skipped` does not hold, each under
// a saved copy of its name; once anything has stayed, the names of the
// entries offered are added to `skipped`.
[[nodiscard]] pass_end read_current_listing(level_listing& listing, skip_set& skipped,
                                            removal_status& status, removal_run& run) {
  growing_stack& name_store = run.name_store;
  bool entered = false;
  while (const listed_entry* listed = listing.next()) {
    if (is_dot_or_dot_dot(listed->name) || skipped.contains(listed->name)) continue;

    name_store.append(listed->name, std::strlen(listed->name) + 1);
    char* copy = name_store.finish();
    entry_spec entry;
    entry_spec_from_listing(entry, copy, listed->type);
    // A directory, or what may be one, may be entered.
    entered = entered || !entry.have_filetype_mode || S_ISDIR(entry.mode);

    removal_status entry_status = remove_entry(entry, false, run);
    assert(VALID_STATUS(entry_status) && "VALID_STATUS (status)");
    status = worse(status, entry_status);
    if (status == removal_ok)
      name_store.cut_back(copy);
    else
      skipped.add(copy);

    if (!listing.is_open()) return pass_end::lost;
  }
  return entered ? pass_end::entered : pass_end::done;
}

// Whether a question may come before a directory is entered: its identity
// must then be taken before the question, not from the directory opened
// after the answer.
bool may_ask_before_entering(const removal_options& options) {
  return options.interactive || (!options.force && options.stdin_is_tty);
}

// Hands directory `entry` to remove_directory_tree, choosing the way back:
// an operand with a '/' is left through a saved working directory, since
// ".." of its last component need not be where it started. An operand with
// a drive prefix is removed from that drive's own current directory.
[[nodiscard]] removal_status remove_directory_of(entry_spec& entry, bool is_operand,
                                                 removal_run& run) {
  if (has_drive_prefix(entry.name)) {
    drive_visit on_its_drive(entry.name, run.path);
    if (!on_its_drive.entered()) return removal_failed;
    // The way back from the drive's directory is the saved working directory.
    return remove_directory_tree(entry, true, run);
  }
  bool restore_by_saved_dir = is_operand && std::strchr(entry.name, '/') != nullptr;
  return remove_directory_tree(entry, restore_by_saved_dir, run);
}

}  // namespace

removal_status remove_entry(entry_spec& entry, bool is_operand, removal_run& run) {
  const removal_options& options = run.options;
  if (is_operand && is_dot_or_dot_dot(base_of_name(entry.name))) {
    report_error(0, 0, "cannot remove `.' or `..'");
    return removal_failed;
  }

  if (!entry.have_filetype_mode && !entry.have_permission_bits) {
    struct stat status;
    if (lstat(entry.name, &status) != 0) {
      int saved_errno = errno;
      if (saved_errno == ENOENT && options.force) return removal_ok;
      report_error(0, saved_errno, "cannot remove %s", run.path.quoted_display_name(entry.name));
      return removal_failed;
    }
    fill_from_status(entry, status);
    if (is_operand && (options.recursive || options.unlink_directories) &&
        refuse_root_operand(entry, run.path))
      return removal_failed;
  }

  // The listing's word decides; the fresh status only supplies the identity
  // that entering the directory is checked against, and the device that
  // one_file_system looks at first. Without a question or that check
  // first, the directory opened to enter it is its examination.
  bool is_directory = S_ISDIR(entry.mode);
  if (is_directory && !entry.have_identity &&
      (may_ask_before_entering(options) || options.unlink_directories || options.one_file_system)) {
    struct stat status;
    if (lstat(entry.name, &status) != 0) {
      int saved_errno = errno;
      // Gone since it was listed: with -f as much as removed.
      if (saved_errno == ENOENT && options.force) return removal_ok;
      report_error(0, saved_errno, "cannot stat %s", run.path.quoted_display_name(entry.name));
      return removal_failed;
    }
    fill_from_status(entry, status);
  }

  if (!is_directory || options.unlink_directories) return unlink_entry(entry, run);

  return remove_directory_of(entry, is_operand, run);
}

removal_status unlink_entry(entry_spec& entry, removal_run& run) {
  const removal_options& options = run.options;
  assert(entry.have_filetype_mode && "have_filetype_mode");
  if (!agree_to_unlink(entry, run)) return removal_declined;

  if (options.verbose) std::printf("removing %s\n", run.path.quoted_display_name(entry.name));

  // A directory goes as the host lets one go (an empty one only, on Linux),
  // and fails as the removal of a directory does.
  const bool is_directory = S_ISDIR(entry.mode);
  if ((is_directory ? unlink_directory(entry.name) : unlink(entry.name)) == 0) return removal_ok;
  int saved_errno = errno;
  if (saved_errno == ENOENT && options.force) return removal_ok;
  report_error(0, saved_errno, is_directory ? "cannot remove directory %s" : "cannot unlink %s",
               run.path.quoted_display_name(entry.name));
  return removal_failed;
}

removal_status remove_directory_tree(entry_spec& entry, bool restore_by_saved_dir,
                                     removal_run& run) {
  const removal_options& options = run.options;
  if (!options.recursive) {
    report_error(0, 0, "%s is a directory", run.path.quoted_display_name(entry.name));
    return removal_failed;
  }
  if (!within_operand_device(entry, run)) return removal_failed;
  if (!agree_to_descend(entry.name, run)) return removal_declined;
  if (options.verbose)
    std::printf("removing all entries of directory %s\n", run.path.quoted_display_name(entry.name));

  way_back back(restore_by_saved_dir, run);
  int listing = -1;
  if (!back.prepare(entry.name)) return removal_failed;
  switch (enter_directory(entry, listing, run)) {
    case entering::entered: break;
    // Gone since it was listed: with -f as much as removed.
    case entering::gone: return options.force ? removal_ok : removal_failed;
    case entering::failed: return removal_failed;
  }

  // The name is an operand or a copy in the name store, so it stays valid
  // while the listing it came from is closed by the levels below.
  const char* name = entry.name;
  run.path.push_component(name);
  removal_status entries_status = empty_current_directory(run, listing);
  run.path.pop_component();
  back.take(name);

  return remove_emptied_directory(name, entries_status, run);
}

removal_status empty_current_directory(removal_run& run, int entered) {
  removal_status status = removal_ok;
  level_listing listing(run, entered);
  // Beyond the kept levels, the level above reads no further while this
  // one is being emptied.
  if (run.path.depth() > kept_listings) listing.close_above(status);

  skip_set skipped(run.skip_tuning);
  pass_end end = pass_end::lost;
  while (end != pass_end::done && listing.open(status))
    end = read_current_listing(listing, skipped, status, run);

  listing.close(status);
  return status;
}

bool same_inode_names(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return lstat(a, &first) == 0 && lstat(b, &second) == 0 && same_identity(first, second);
}
