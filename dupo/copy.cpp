// The copy engine core: one source name to one destination name.
#include "dupo/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "dupo/copy_data.hpp"
#include "dupo/copy_dir.hpp"
#include "dupo/copy_node.hpp"
#include "dupo/copy_special.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/interrupt.hpp"
#include "dupo/progress.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/yesno.hpp"

#define VALID_BACKUP_TYPE(type)                                                     \
  ((type) == backup_none || (type) == backup_simple || (type) == backup_existing || \
   (type) == backup_numbered)
#define VALID_SPARSE_MODE(mode) \
  ((mode) == sparse_never || (mode) == sparse_auto || (mode) == sparse_always)

const char* top_source_name = nullptr;
const char* top_dest_name = nullptr;

void init_copy_settings(copy_settings& settings) {
  settings = copy_settings{};
  settings.effective_uid = geteuid();
  // From here on the modes handed to creating calls are used unchanged;
  // keep_mask does the masking instead.
  settings.keep_mask = static_cast<mode_t>(~umask(0)) & 07777;
}

bool valid_options(const copy_settings& settings) {
  const copy_settings* co = &settings;
  // The assertion texts are part of the program's messages.
  // clang-format off
  assert (co != NULL);
  assert (VALID_BACKUP_TYPE (co->backup_type));
  assert (VALID_SPARSE_MODE (co->sparse_mode));
  // clang-format on
  return VALID_BACKUP_TYPE(co->backup_type) && VALID_SPARSE_MODE(co->sparse_mode);
}

mode_t target_mode(const copy_settings& settings, mode_t source_mode) {
  return settings.keep_permissions ? source_mode : source_mode & settings.keep_mask;
}

bool ownership_refusal_ignored(int error, const copy_settings& settings) {
  return (error == EPERM || error == EINVAL) && settings.effective_uid != 0;
}

namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

bool probe_follows_links(const copy_settings& settings) {
  return settings.probe_status != link_status;
}

bool later_than(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Whether copying `source` onto the existing `dest` leaves the source
// intact. `return_now` is set when there is nothing to do at all (the two
// are already one file and a link was asked for).
bool overwrite_is_safe(const char* source, const struct stat& source_status, const char* dest,
                       const struct stat& dest_status, const copy_settings& settings,
                       bool& return_now) {
  return_now = false;
  bool same = same_inode(source_status, dest_status);
  if (same && settings.make_hard_links) {
    return_now = true;
    return true;
  }

  struct stat source_link;
  struct stat dest_link;
  if (!probe_follows_links(settings)) {
    if (S_ISLNK(source_status.st_mode) && S_ISLNK(dest_status.st_mode))
      return !same_entry(source, dest);
    source_link = source_status;
    dest_link = dest_status;
  } else {
    if (!same) return true;
    if (::lstat(source, &source_link) != 0 || ::lstat(dest, &dest_link) != 0) return true;
    same = same_inode(source_link, dest_link);
    if (S_ISLNK(source_link.st_mode) && S_ISLNK(dest_link.st_mode) && settings.remove_before_open)
      return true;
  }

  // The destination is renamed away before anything is written.
  if (settings.backup_type != backup_none) return !same || !same_entry(source, dest);

  if (settings.remove_before_open) {
    if (S_ISLNK(dest_link.st_mode)) return true;
    if (same && !same_entry(source, dest)) return true;
  }

  if (!S_ISLNK(source_link.st_mode) && !S_ISLNK(dest_link.st_mode)) {
    if (!same_inode(source_link, dest_link)) return true;
    if (settings.make_hard_links) {
      return_now = true;
      return true;
    }
  }

  if (probe_follows_links(settings)) return false;

  struct stat source_final = source_link;
  struct stat dest_final = dest_link;
  if (S_ISLNK(source_link.st_mode) && ::stat(source, &source_final) != 0) return true;
  if (S_ISLNK(dest_link.st_mode) && ::stat(dest, &dest_final) != 0) return true;
  if (!same_inode(source_final, dest_final)) return true;
  if (settings.make_hard_links) {
    return_now = true;
    return true;
  }
  return false;
}

// What one copy_node call has learnt about its destination.
struct node_state {
  struct stat source_status {};
  struct stat dest_status {};  // valid when the destination was found present
  bool dest_absent;
  std::string backup_name;  // non-empty once a backup was made
  bool delayed_failure = false;
  bool copied_as_regular = false;
};

// Puts a backup back in place of the destination. Always returns 1: the
// file failed whether or not the undo worked.
int fail_with_undo(const node_state& state, const char* dest, const copy_settings& settings) {
  if (copy_interrupted()) end_interrupted_copy();
  if (state.backup_name.empty()) return 1;
  const char* backup = state.backup_name.c_str();
  if (::rename(backup, dest) != 0) {
    report_error(0, errno, "cannot un-backup %s", quote_name(dest));
  } else if (settings.report_actions) {
    clear_status_line();
    std::printf("%s -> %s (unbackup)\n", quote_name_in_slot(0, backup),
                quote_name_in_slot(1, dest));
  }
  return 1;
}

// Asks before replacing `dest`. Returns 1 to go on, 0 when declined, -1
// after reporting a failure to make the destination writable.
int confirm_overwrite(const char* dest, const struct stat& dest_status) {
  const bool writable = effective_access(dest, W_OK) == 0;
  clear_status_line();
  if (writable) {
    std::fprintf(stderr, "%s: overwrite %s? ", tool_name, quote_name(dest));
  } else {
    std::fprintf(stderr, "%s: overwrite %s, overriding mode %04lo? ", tool_name, quote_name(dest),
                 static_cast<unsigned long>(dest_status.st_mode & 07777));
  }
  if (!read_yes_no()) return 0;
  // Only a destination the user cannot write needs a change: owner-write
  // is added and the other bits are kept.
  if (!writable && ::chmod(dest, (dest_status.st_mode & 07777) | S_IWUSR) != 0) {
    report_error(0, errno, "%s", dest);
    return -1;
  }
  return 1;
}

enum class step_result { go_on, skip, fail };

// Moves the existing destination to its backup name, when backups are made.
step_result make_backup(const char* source, const char* dest, node_state& state,
                        const copy_settings& settings) {
  std::string backup = make_backup_name(dest, settings.backup_type);
  if (backup.empty()) {
    report_no_backup_name(dest);
    return step_result::fail;
  }
  if (backup == source) {
    report_error(0, 0, "backing up %s would destroy source;  %s not copied",
                 quote_name_in_slot(0, dest), quote_name_in_slot(1, source));
    return step_result::fail;
  }
  if (::rename(dest, backup.c_str()) == 0) {
    state.backup_name = std::move(backup);
  } else if (errno != ENOENT) {
    report_error(0, errno, "cannot backup %s", quote_name(dest));
    return step_result::fail;
  }
  // Vanished before the rename: nothing to keep, nothing in the way.
  state.dest_absent = true;
  return step_result::go_on;
}

// The checks and preparations for a destination that may exist.
step_result prepare_destination(const char* source, const char* dest, node_state& state,
                                const copy_settings& settings) {
  if (settings.probe_status(dest, &state.dest_status) != 0) {
    if (errno == ENOENT) {
      state.dest_absent = true;
      return step_result::go_on;
    }
    report_error(0, errno, "cannot stat %s", quote_name(dest));
    return step_result::fail;
  }

  const struct stat& src = state.source_status;
  const struct stat& dst = state.dest_status;
  bool return_now = false;
  if (!overwrite_is_safe(source, src, dest, dst, settings, return_now)) {
    report_error(0, 0, "%s and %s are the same file", quote_name_in_slot(0, source),
                 quote_name_in_slot(1, dest));
    return step_result::fail;
  }
  if (return_now) return step_result::skip;

  const bool source_is_dir = S_ISDIR(src.st_mode);
  const bool dest_is_dir = S_ISDIR(dst.st_mode);
  if (source_is_dir && !dest_is_dir) {
    report_error(0, 0, "cannot overwrite non-directory %s with directory %s",
                 quote_name_in_slot(0, dest), quote_name_in_slot(1, source));
    return step_result::fail;
  }
  if (!source_is_dir && dest_is_dir) {
    report_error(0, 0, "cannot overwrite directory %s with non-directory", quote_name(dest));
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
  if (settings.remove_before_open || (!probe_follows_links(settings) && !S_ISREG(src.st_mode))) {
    if (::unlink(dest) != 0 && errno != ENOENT) {
      report_error(0, errno, "cannot remove %s", quote_name(dest));
      return step_result::fail;
    }
    state.dest_absent = true;
  }
  return step_result::go_on;
}

void report_copy(const char* source, const char* dest, const node_state& state) {
  clear_status_line();
  std::printf("%s -> %s", quote_name_in_slot(0, source), quote_name_in_slot(1, dest));
  if (!state.backup_name.empty())
    std::printf(" (backup: %s)", quote_name(state.backup_name.c_str()));
  std::putchar('\n');
}

// Times, ownership and permissions of the finished destination. Returns 1
// when the file fails.
int give_attributes(const char* dest, const node_state& state, const copy_settings& settings) {
  const struct stat& src = state.source_status;
  const bool source_is_dir = S_ISDIR(src.st_mode);

  if (settings.keep_times) {
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    // A directory's times may be beyond the file system's keeping.
    if (::utimensat(AT_FDCWD, dest, times, 0) != 0 && !source_is_dir) {
      report_error(0, errno, "preserving times for %s", quote_name(dest));
      if (settings.keep_is_mandatory) return 1;
    }
  }

  bool ownership_attempted = false;
  if (settings.keep_ownership && (state.dest_absent || state.dest_status.st_uid != src.st_uid ||
                                  state.dest_status.st_gid != src.st_gid)) {
    ownership_attempted = true;
    if (::chown(dest, src.st_uid, src.st_gid) != 0 && !ownership_refusal_ignored(errno, settings)) {
      report_error(0, errno, "preserving ownership for %s", quote_name(dest));
      if (settings.keep_is_mandatory) return 1;
    }
  }

  bool change_mode = true;
  if (state.dest_absent && state.copied_as_regular) {
    // Created with its mode already; only a change of owner may have cleared
    // set-ID bits, or the source was a special file read as data.
    change_mode = ownership_attempted &&
                  ((src.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0 || !S_ISREG(src.st_mode));
  } else if (!settings.keep_permissions && !state.dest_absent) {
    change_mode = false;
  }
  // Fifos and device nodes keep the mode they were created with.
  if (!S_ISREG(src.st_mode) && !source_is_dir && !state.copied_as_regular) change_mode = false;
  if (change_mode && ::chmod(dest, target_mode(settings, src.st_mode) & 07777) != 0) {
    report_error(0, errno, "setting permissions for %s", quote_name(dest));
    if (settings.keep_is_mandatory) return 1;
  }

  return state.delayed_failure ? 1 : 0;
}

}  // namespace

int copy_node(const char* source, const char* dest, bool dest_absent, dev_t parent_device,
              const ancestor_link* chain, const copy_settings& settings) {
  node_state state;
  state.dest_absent = dest_absent;
  const struct stat& src = state.source_status;
  if (settings.probe_status(source, &state.source_status) != 0) {
    report_error(0, errno, "cannot stat %s", quote_name(source));
    return 1;
  }
  const bool source_is_dir = S_ISDIR(src.st_mode);
  // Only a directory or a file with further names can ever be looked up
  // again, so only those are recorded.
  const char* earlier_copy =
      source_is_dir || src.st_nlink > 1 ? note_copied(dest, src.st_ino, src.st_dev) : nullptr;

  if (source_is_dir && !settings.descend) {
    report_error(0, 0, "omitting directory %s", quote_name(source));
    return 1;
  }
  const backup_index_refresh numbering(dest, state.backup_name, settings.backup_type);
  // A directory's entries are copies of their own.
  std::optional<interruptible_copy> copying;
  if (!source_is_dir) copying.emplace(dest, state.backup_name, settings.report_actions);

  if (!state.dest_absent) {
    switch (prepare_destination(source, dest, state, settings)) {
      case step_result::go_on: break;
      case step_result::skip: return 0;
      case step_result::fail: return 1;
    }
  }

  // Directories report themselves when they are created.
  if (settings.report_actions && !source_is_dir) report_copy(source, dest, state);

  if (settings.link_follow == follow_none && src.st_nlink > 1 && earlier_copy != nullptr) {
    if (link_to_earlier_copy(source, dest, src, earlier_copy) != 0)
      return fail_with_undo(state, dest, settings);
    return 0;
  }

  if (source_is_dir) {
    switch (copy_directory(source, dest, src, state.dest_absent, parent_device, chain, settings)) {
      case dir_outcome::attributes: break;
      case dir_outcome::attributes_after_failure: state.delayed_failure = true; break;
      case dir_outcome::fail_with_undo: return fail_with_undo(state, dest, settings);
      case dir_outcome::done: return 0;
    }
  } else if (settings.make_symlinks) {
    if (make_symlink_to_source(source, dest) != 0) return fail_with_undo(state, dest, settings);
    return 0;
  } else if (settings.make_hard_links) {
    if (make_hard_link_to_source(source, dest) != 0) return fail_with_undo(state, dest, settings);
    return 0;
  } else if (S_ISREG(src.st_mode) || (settings.regular_for_specials && !S_ISLNK(src.st_mode))) {
    state.copied_as_regular = true;
    progress_begin_file(source, src.st_size);
    if (copy_file_data(source, dest, settings, target_mode(settings, src.st_mode),
                       state.dest_absent, S_ISREG(src.st_mode)) != 0)
      return fail_with_undo(state, dest, settings);
    progress_end_file();
  } else {
    switch (copy_special_file(source, dest, src, settings)) {
      case special_outcome::attributes: break;
      case special_outcome::done: return 0;
      case special_outcome::failed: return fail_with_undo(state, dest, settings);
    }
  }

  return give_attributes(dest, state, settings);
}

int copy_path(const char* source, const char* dest, bool dest_absent,
              const copy_settings& options) {
  // clang-format off
  assert (valid_options (options));
  // clang-format on
  top_source_name = source;
  top_dest_name = dest;
  return copy_node(source, dest, dest_absent, 0, nullptr, options);
}
