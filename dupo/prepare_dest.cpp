// The checks and preparations for a destination that may exist.
#include "dupo/prepare_dest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dupo/aside.hpp"
#include "dupo/backup.hpp"
#include "dupo/overwrite.hpp"
#include "dupo/reach_checks.hpp"
#include "dupo/typed_link.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"
#include "support/yesno.hpp"

namespace {

bool later_than(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

int access_at(const place& where, int mode) {
  if (where.dirfd == AT_FDCWD) return effective_access(where.name, mode);
  return effective_access_at(where.dirfd, where.name, mode);
}

// Adds owner-write to `dest`, keeping its other bits, through a descriptor
// that holds the file of its probe. False after reporting.
[[nodiscard]] bool make_owner_writable(const place& dest, const struct stat& dest_status) {
  struct stat expected = dest_status;
  // Only an operand's link is followed, to the file it led to.
  if (dest.operand && S_ISLNK(expected.st_mode) && status_at(dest, true, &expected) != 0) {
    report_error(0, errno, "%s", escape_name(dest.shown));
    return false;
  }
  unique_fd held(::openat(dest.dirfd, dest.name,
                          search_only_open_flag | O_CLOEXEC | no_follow_open_flag(dest.operand)));
  struct stat status;
  if (!held.valid() || ::fstat(held.get(), &status) != 0) {
    report_error(0, errno, "%s", escape_name(dest.shown));
    return false;
  }
  if (!same_file(status, expected)) {
    report_replaced("%s", dest.shown);
    return false;
  }
  // A descriptor held by path takes no mode of its own: its name does.
  char name[descriptor_path_max];
  path_of_descriptor(held.get(), name);
  if (::chmod(name, (expected.st_mode & all_mode_bits) | S_IWUSR) != 0) {
    report_error(0, errno, "%s", escape_name(dest.shown));
    return false;
  }
  return true;
}

// Asks before replacing `dest`: go on, skip when declined, or fail after
// reporting that the destination could not be made writable.
[[nodiscard]] step_result confirm_overwrite(const place& dest, const struct stat& dest_status) {
  const bool writable = access_at(dest, W_OK) == 0;
  clear_status_line();
  if (writable) {
    std::fprintf(stderr, "%s: overwrite %s? ", tool_name, quote_name(dest.shown));
  } else {
    std::fprintf(stderr, "%s: overwrite %s, overriding mode %04lo? ", tool_name,
                 quote_name(dest.shown),
                 static_cast<unsigned long>(dest_status.st_mode & all_mode_bits));
  }
  if (!read_yes_no()) return step_result::skip;
  // Only a destination the user cannot write needs a change: owner-write
  // is added and the other bits are kept. A link inside a tree is replaced,
  // never changed through.
  if (writable || (dest.below_operand() && S_ISLNK(dest_status.st_mode))) return step_result::go_on;
  return make_owner_writable(dest, dest_status) ? step_result::go_on : step_result::fail;
}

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
  return status_at(backup, false, &at_backup) == 0 && same_identity(at_backup, source_status) &&
         status_at(source, false, &source_entry) == 0 &&
         !same_identity(source_entry, source_status);
}

// The backup name for `dest` and its full name.
void name_backup(const place& dest, const copy_settings& settings, backup_numbering& numbering,
                 std::string& backup, std::string& shown) {
  if (dest.dirfd != AT_FDCWD) {
    backup = make_backup_name_at(dest.dirfd, dest.name, settings.backup_type,
                                 settings.backup_suffix, numbering);
    shown.assign(dest.shown, std::strlen(dest.shown) - std::strlen(dest.name));
    shown += backup;
  } else {
    backup = make_backup_name(dest.name, settings.backup_type, settings.backup_suffix, numbering);
    shown = backup;
  }
}

// Moves the existing destination to its backup name, when backups are made.
[[nodiscard]] step_result make_backup(node_state& node, const copy_settings& settings,
                                      backup_numbering& numbering) {
  const place& dest = node.dest;
  std::string backup;
  std::string shown;
  name_backup(dest, settings, numbering, backup, shown);
  if (backup.empty()) {
    report_no_backup_name(dest.shown);
    return step_result::fail;
  }
  const place backup_place{dest.dirfd, backup.c_str(), shown.c_str(), dest.dir_device,
                           dest.dir_inode};
  if (backup_destroys_source(node.source, backup_place, node.source_status)) {
    report_error(0, 0, "backing up %s would destroy source;  %s not copied",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, node.source.shown));
    return step_result::fail;
  }
  if (::renameat(dest.dirfd, dest.name, dest.dirfd, backup.c_str()) == 0) {
    node.moved.name = std::move(backup);
    node.moved.shown = std::move(shown);
  } else if (errno != ENOENT) {
    report_error(0, errno, "cannot backup %s", quote_name(dest.shown));
    return step_result::fail;
  }
  // Vanished before the rename: nothing to keep, nothing in the way.
  node.dest_absent = true;
  return step_result::go_on;
}

// The destination's status: an operand by the settings' probe, an entry
// below one without following a link (a link there is never written
// through).
int probe_dest(const place& dest, const copy_settings& settings, struct stat* status) {
  if (dest.below_operand()) return status_at(dest, false, status);
  if (dest.dirfd == AT_FDCWD) return settings.probe_status(dest.name, status);
  return status_at(dest, follows_operand_links(settings), status);
}

// A destination named whole that is a link to nothing: a file is never
// created through it. -f and --remove-destination replace the link.
[[nodiscard]] step_result dangling_destination(node_state& node, const copy_settings& settings) {
  if (!settings.remove_before_open && !settings.remove_after_failed_open) {
    report_error(0, 0, "not writing through dangling symbolic link %s",
                 quote_name(node.dest.shown));
    return step_result::fail;
  }
  if (!move_aside(node.dest, node.moved)) return step_result::fail;
  node.dest_absent = true;
  return step_result::go_on;
}

// Whether `dest`, probed as `status` (the destination named whole, which a
// data copy writes through a link), is a link that leads nowhere; null
// `status` when the probe found nothing.
bool dangles(const place& dest, const struct stat* status) {
  if (!dest.operand) return false;
  struct stat found;
  if (status == nullptr) return status_at(dest, false, &found) == 0 && S_ISLNK(found.st_mode);
  return S_ISLNK(status->st_mode) && status_at(dest, true, &found) != 0 && errno == ENOENT;
}

// A destination the probe did not find.
[[nodiscard]] step_result destination_not_found(node_state& node, const copy_settings& settings) {
  if (errno != ENOENT) {
    report_error(0, errno, "cannot stat %s", quote_name(node.dest.shown));
    return step_result::fail;
  }
  // Under -n a link that leads nowhere is a destination that exists.
  if (settings.no_clobber && status_at(node.dest, false, &node.dest_status) == 0)
    return step_result::skip;
  if (copied_as_data(node.source_status, settings) && dangles(node.dest, nullptr))
    return dangling_destination(node, settings);
  node.dest_absent = true;
  return step_result::go_on;
}

// Refuses a destination that is the source, or of the other kind of
// directory or non-directory; skips one that is already a link to it.
[[nodiscard]] step_result check_overwrite(const node_state& node, const copy_settings& settings) {
  const struct stat& src = node.source_status;
  const struct stat& dst = node.dest_status;
  switch (overwrite_is_safe(node.source, src, node.dest, dst, settings, node.follow)) {
    case overwrite_verdict::safe: break;
    case overwrite_verdict::unsafe:
      report_error(0, 0, "%s and %s are the same file", quote_name_in_slot(0, node.source.shown),
                   quote_name_in_slot(1, node.dest.shown));
      return step_result::fail;
    case overwrite_verdict::nothing_to_do: return step_result::skip;
  }
  if (S_ISDIR(src.st_mode) && !S_ISDIR(dst.st_mode)) {
    report_error(0, 0, "cannot overwrite non-directory %s with directory %s",
                 quote_name_in_slot(0, node.dest.shown), quote_name_in_slot(1, node.source.shown));
    return step_result::fail;
  }
  if (!S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode)) {
    report_error(0, 0, "cannot overwrite directory %s with non-directory",
                 quote_name(node.dest.shown));
    return step_result::fail;
  }
  return step_result::go_on;
}

// --update and -i: whether a file is replaced at all.
[[nodiscard]] step_result agree_to_replace(const node_state& node, const copy_settings& settings) {
  if (S_ISDIR(node.source_status.st_mode)) return step_result::go_on;
  if (settings.only_if_newer && !later_than(node.source_status.st_mtim, node.dest_status.st_mtim))
    return step_result::skip;
  if (settings.ask_before_overwrite) {
    const step_result answer = confirm_overwrite(node.dest, node.dest_status);
    if (answer != step_result::go_on) return answer;
  }
  return step_result::go_on;
}

// Backs up, or moves aside, what the copy replaces rather than writes into.
[[nodiscard]] step_result clear_the_way(node_state& node, const copy_settings& settings,
                                        backup_numbering& numbering) {
  const struct stat& dst = node.dest_status;
  const bool dest_is_dir = S_ISDIR(dst.st_mode);
  if (settings.backup_type != backup_none && !dest_is_dir)
    return make_backup(node, settings, numbering);
  if (dest_is_dir) return step_result::go_on;  // merged into, stays present
  if (copied_as_data(node.source_status, settings) && dangles(node.dest, &dst))
    return dangling_destination(node, settings);
  // Inside a tree only a regular file is ever written into: a link, fifo
  // or device there is replaced.
  const bool replaced_in_tree = node.dest.below_operand() && !S_ISREG(dst.st_mode);
  if (settings.remove_before_open || (!node.follow && !S_ISREG(node.source_status.st_mode)) ||
      replaced_in_tree) {
    if (!move_aside(node.dest, node.moved)) return step_result::fail;
    node.dest_absent = true;
  }
  return step_result::go_on;
}

// The checks on a destination found present, then what clears its way.
[[nodiscard]] step_result check_and_clear(node_state& node, const copy_settings& settings,
                                          backup_numbering& numbering) {
  for (const auto step : {check_overwrite, agree_to_replace}) {
    const step_result result = step(node, settings);
    if (result != step_result::go_on) return result;
  }
  return clear_the_way(node, settings, numbering);
}

// What probe_typed_dest gives for a link it may not follow.
constexpr int refused_link = 1;

// The probe of a destination named whole: its own status unless it is a
// link the rule for shared directories lets this process follow, so that
// what the copy checks and opens later is the entry first seen there.
// 0, refused_link (with the link's status), or -1 with errno set.
int probe_typed_dest(node_state& node, const copy_settings& settings) {
  switch (examine_typed_link(node.dest.name, node.dest_status)) {
    case typed_link::not_a_link: return 0;
    case typed_link::may_follow: return probe_dest(node.dest, settings, &node.dest_status);
    case typed_link::refused: break;
    case typed_link::failed: return -1;
  }
  return refused_link;
}

// A destination named whole that is a link another user put in a shared
// directory. Where the copy would go through it (data written, or a
// directory merged into), it is refused; a backup, --remove-destination
// or -f puts the link itself out of the way. Anything else replaces the
// link or fails to be made beside it, and goes on as it would.
[[nodiscard]] step_result refused_destination_link(node_state& node, const copy_settings& settings,
                                                   backup_numbering& numbering) {
  const struct stat& src = node.source_status;
  if (!copied_as_data(src, settings) && !S_ISDIR(src.st_mode)) {
    if (probe_dest(node.dest, settings, &node.dest_status) != 0)
      return destination_not_found(node, settings);
    return check_and_clear(node, settings, numbering);
  }
  if (settings.backup_type != backup_none) return make_backup(node, settings, numbering);
  if (!settings.remove_before_open && !settings.remove_after_failed_open) {
    report_refused_link(node.dest.shown);
    return step_result::fail;
  }
  if (!move_aside(node.dest, node.moved)) return step_result::fail;
  node.dest_absent = true;
  return step_result::go_on;
}

}  // namespace

bool copied_as_data(const struct stat& source, const copy_settings& settings) {
  if (settings.make_symlinks || settings.make_hard_links || S_ISDIR(source.st_mode)) return false;
  return S_ISREG(source.st_mode) || (settings.regular_for_specials && !S_ISLNK(source.st_mode));
}

step_result prepare_destination(node_state& node, const copy_settings& settings,
                                backup_numbering& numbering) {
  const int probed = node.dest.operand ? probe_typed_dest(node, settings)
                                       : probe_dest(node.dest, settings, &node.dest_status);
  if (probed != 0 && probed != refused_link) return destination_not_found(node, settings);
  // -n: what exists is left as it is, before any check or question; only a
  // directory is still merged into. A refused link is no directory.
  if (settings.no_clobber && !S_ISDIR(node.dest_status.st_mode)) return step_result::skip;
  if (probed == refused_link) return refused_destination_link(node, settings, numbering);
  return check_and_clear(node, settings, numbering);
}
