// The directories that --parents recreates, and their attributes afterwards.
#include "dupo/parents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "dupo/place.hpp"
#include "dupo/reach_checks.hpp"
#include "dupo/typed_link.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

namespace {

int report_not_a_directory(const char* name, const struct stat& status) {
  if (S_ISLNK(status.st_mode))
    report_error(0, 0, "%s is a symbolic link, not a directory", quote_name(name));
  else
    report_error(0, 0, "%s exists but is not a directory", quote_name(name));
  return 1;
}

// A directory of the path that changed: one just made, or one found there.
void report_replaced_dir(const char* name, bool made) {
  report_replaced(made ? "cannot make directory %s" : "cannot access %s", name, made);
}

std::size_t skip_slashes(const std::string& name, std::size_t at) {
  while (at < name.size() && name[at] == '/') ++at;
  return at;
}

// True when a component of the name from `begin` on is "..": the copy
// would climb out of the target directory.
bool climbs_out(const std::string& name, std::size_t begin) {
  for (std::size_t at = skip_slashes(name, begin); at < name.size();) {
    std::size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (name.compare(at, end - at, "..") == 0) return true;
    at = skip_slashes(name, end);
  }
  return false;
}

// What every step of one walk shares.
struct walk_context {
  mode_t creation_mode;
  bool verbose;
  std::size_t source_offset;
};

// Makes `component` of `at`, whose full name is `prefix`. 0, or 1 after
// reporting.
int make_component(int at, const char* component, const char* prefix, const walk_context& walk) {
  if (::mkdirat(at, component, walk.creation_mode) != 0) {
    const int error = errno;
    report_error(0, error, "cannot make directory %s", quote_name(prefix));
    return 1;
  }
  if (walk.verbose) {
    clear_status_line();
    // The line shows the names unquoted, with their controls escaped.
    std::printf("%s -> %s\n", escape_name_in_slot(0, prefix + walk.source_offset),
                escape_name_in_slot(1, prefix));
  }
  return 0;
}

// Enters directory `component` of `at` (full name `prefix`), making it
// first when it is missing, and fills `note` with what was found or made.
// The descriptor, or -1 after reporting.
int enter_component(int at, const char* component, const char* prefix, const walk_context& walk,
                    parent_dir_note& note) {
  struct stat found;
  const bool present = ::fstatat(at, component, &found, AT_SYMLINK_NOFOLLOW) == 0;
  if (present && !S_ISDIR(found.st_mode)) {
    report_not_a_directory(prefix, found);
    return -1;
  }
  if (!present && make_component(at, component, prefix, walk) != 0) return -1;
  note.created = !present;
  // Neither what was found nor what was made is entered through a link.
  unique_fd entered(open_held_dir(at, component, O_NOFOLLOW));
  struct stat opened;
  if (!entered.valid() || ::fstat(entered.get(), &opened) != 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR || error == ENOENT) {
      report_replaced_dir(prefix, !present);
    } else {
      report_error(0, error, "cannot access %s", quote_name(prefix));
    }
    return -1;
  }
  // A present one must be what the probe found; what this run made is its
  // own.
  const bool replaced = present ? !same_file(opened, found) : opened.st_uid != ::geteuid();
  if (replaced) {
    report_replaced_dir(prefix, !present);
    return -1;
  }
  note.identity = identity_of(opened);
  return entered.release();
}

// The destination directory of note `index`, reached down from the target
// directory, each directory on the way checked against its own note (the
// shallowest is the last); one this run made must still be its own, as its
// owner is given only after it is reached. Returns the descriptor, -1 with
// errno set when one cannot be opened, or -2 after reporting one that was
// replaced.
int reach_noted(const held_directory& target, const std::string& name, std::size_t source_offset,
                const parent_dir_notes& notes, std::size_t index) {
  unique_fd at;
  std::size_t begin = skip_slashes(name, source_offset);
  for (std::size_t step = notes.size(); step-- > index;) {
    const parent_dir_note& passed = notes[step];
    const std::string component = name.substr(begin, passed.slash_at - begin);
    unique_fd next(open_held_dir(at.valid() ? at.get() : target.fd, component.c_str(), O_NOFOLLOW));
    struct stat opened;
    const bool open = next.valid() && ::fstat(next.get(), &opened) == 0;
    if (!open && errno != ELOOP && errno != ENOTDIR) return -1;
    if (!open || !same_identity(opened, passed.identity) ||
        (step == index && passed.created && opened.st_uid != ::geteuid())) {
      report_replaced_dir(name.substr(0, passed.slash_at).c_str(), passed.created);
      return -2;
    }
    at = std::move(next);
    begin = skip_slashes(name, passed.slash_at + 1);
  }
  return at.release();
}

// The source directory's times on `fd`. Times of a directory may not be
// settable on every file system, so a failure is not reported.
void restore_times(const unique_fd& fd, const struct stat& status) {
  if (!fd.valid()) return;
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  (void)::futimens(fd.get(), times);
}

// The source directory's owner and group on `fd` (invalid: the directory
// could not be reached, with `unreachable` as the reason). 0, or 1 after
// reporting.
int restore_ownership(const unique_fd& fd, int unreachable, const struct stat& status,
                      const char* dest, const copy_settings& settings) {
  const int error = !fd.valid()                                             ? unreachable
                    : ::fchown(fd.get(), status.st_uid, status.st_gid) == 0 ? 0
                                                                            : errno;
  if (error != 0 && !ownership_refusal_ignored(error, settings)) {
    report_error(0, error, "preserving ownership for %s", quote_name(dest));
    return 1;
  }
  return 0;
}

// The source directory's permissions, masked by `keep_mask`, on `fd` (as
// for restore_ownership). 0, or 1 after reporting.
int restore_permissions(const unique_fd& fd, int unreachable, const struct stat& status,
                        const char* dest, mode_t keep_mask) {
  const int error = !fd.valid() ? unreachable
                    : ::fchmod(fd.get(), status.st_mode & keep_mask & all_mode_bits) == 0 ? 0
                                                                                          : errno;
  if (error != 0) {
    report_error(0, error, "preserving permissions for %s", quote_name(dest));
    return 1;
  }
  return 0;
}

// Applies the attributes of one source directory to the destination
// directory of note `index`, through its descriptor: the times and the
// owner as the settings keep them, then the permissions as the settings
// keep them, and always to one this run made.
int restore_one(const held_directory& target, const std::string& joined, std::size_t source_offset,
                const parent_dir_notes& notes, std::size_t index, const copy_settings& settings) {
  const parent_dir_note& note = notes[index];
  const std::string dest = joined.substr(0, note.slash_at);
  const char* source = dest.c_str() + source_offset;
  struct stat status {};
  if (settings.probe_status(source, &status) != 0) {
    const int error = errno;
    report_error(0, error, "getting attributes of %s", quote_name(source));
    return 1;
  }
  const int reached = reach_noted(target, joined, source_offset, notes, index);
  if (reached == -2) return 1;
  // A directory that cannot be reached fails each step as its call would.
  const int unreachable = reached < 0 ? errno : 0;
  unique_fd fd(reached);
  if (settings.keep_times) restore_times(fd, status);
  if (settings.keep_ownership &&
      restore_ownership(fd, unreachable, status, dest.c_str(), settings) != 0)
    return 1;
  if (!settings.keep_permissions && !note.created) return 0;
  return restore_permissions(fd, unreachable, status, dest.c_str(), settings.keep_mask);
}

}  // namespace

int hold_target_directory(const char* directory, unique_fd& fd, held_directory& target) {
  // As the user typed it; a final link there is followed only where the
  // rule for shared directories lets it be, and one put there after the
  // driver looked is examined now.
  const std::string stripped = without_trailing_slashes(directory);
  if (refused_on_the_way(directory)) return 1;
  fd.reset(open_held_dir(AT_FDCWD, stripped.c_str(), O_NOFOLLOW));
  // A link opened without following it is no directory.
  if (!fd.valid() && (errno == ELOOP || errno == ENOTDIR)) {
    const int error = errno;
    struct stat link;
    switch (examine_typed_link(stripped.c_str(), link)) {
      case typed_link::refused: report_refused_link(directory); return 1;
      case typed_link::may_follow: fd.reset(open_held_dir(AT_FDCWD, directory, 0)); break;
      case typed_link::not_a_link:
      case typed_link::failed: errno = error; break;
    }
  }
  struct stat status;
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    const int error = errno;
    report_error(0, error, "cannot access %s", quote_name(directory));
    return 1;
  }
  target = held_directory{fd.get(), status.st_dev, status.st_ino};
  return 0;
}

int build_parent_dirs(const held_directory& target, const char* joined, std::size_t source_offset,
                      mode_t creation_mode, bool verbose, parent_dir_notes& notes,
                      bool& dest_absent, unique_fd& deepest) {
  std::string name = joined;
  notes.clear();
  deepest.reset();
  dest_absent = false;
  if (climbs_out(name, source_offset)) {
    report_error(0, 0,
                 "cannot copy %s with --parents: a `..' component would leave the destination "
                 "directory",
                 quote_name(joined + source_offset));
    return 1;
  }

  const walk_context walk{creation_mode, verbose, source_offset};
  unique_fd at;  // none yet: the target itself
  std::size_t begin = skip_slashes(name, source_offset);
  for (std::size_t slash; (slash = name.find('/', begin)) != std::string::npos;
       begin = skip_slashes(name, slash + 1)) {
    notes.insert(notes.begin(), parent_dir_note{false, slash, {}});
    const std::string component = name.substr(begin, slash - begin);
    name[slash] = '\0';
    const int entered = enter_component(at.valid() ? at.get() : target.fd, component.c_str(),
                                        name.c_str(), walk, notes.front());
    if (entered < 0) return 1;
    at.reset(entered);
    dest_absent = notes.front().created;
    name[slash] = '/';
  }
  deepest = std::move(at);
  return 0;
}

int restore_parent_attrs(const held_directory& target, const char* joined,
                         std::size_t source_offset, const parent_dir_notes& notes,
                         const copy_settings& settings) {
  // A path that was all there is left as it was.
  if (std::none_of(notes.begin(), notes.end(),
                   [](const parent_dir_note& note) { return note.created; }))
    return 0;
  const std::string name = joined;
  for (std::size_t index = 0; index < notes.size(); ++index) {
    if (restore_one(target, name, source_offset, notes, index, settings) != 0) return 1;
  }
  return 0;
}
