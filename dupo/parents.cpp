// The directories that --parents recreates, and their attributes afterwards.
#include "dupo/parents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dupo/place.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

int report_not_a_directory(const char* name) {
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

// The target directory: the part of the joined name before the operand.
int open_target(const std::string& joined, std::size_t source_offset) {
  const std::string target = source_offset == 0 ? "." : joined.substr(0, source_offset);
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    report_error(0, error, "cannot access %s", quote_name(target.c_str()));
  }
  return fd;
}

int no_link_for(status_function probe) { return probe == link_status ? O_NOFOLLOW : 0; }

bool same_identity(const struct stat& status, const parent_dir_note& note) {
  return status.st_dev == note.device && status.st_ino == note.inode;
}

// The destination directory of a note, reached down from the target
// directory, each directory on the way checked against its own note (the
// shallowest is the last). Returns the descriptor, -1 with errno set when
// one cannot be opened, or -2 after reporting one that was replaced.
int reach_noted(const std::string& name, std::size_t source_offset,
                const parent_dir_notes& notes, std::size_t index, int no_link) {
  unique_fd at(open_target(name, source_offset));
  if (!at.valid()) return -2;
  std::size_t begin = skip_slashes(name, source_offset);
  for (std::size_t step = notes.size(); step-- > index;) {
    const parent_dir_note& passed = notes[step];
    const std::string component = name.substr(begin, passed.slash_at - begin);
    unique_fd next(open_held_dir(at.get(), component.c_str(), no_link));
    struct stat opened;
    if (!next.valid() || ::fstat(next.get(), &opened) != 0) return -1;
    if (!same_identity(opened, passed)) {
      report_replaced_dir(name.substr(0, passed.slash_at).c_str(), false);
      return -2;
    }
    at = std::move(next);
    begin = skip_slashes(name, passed.slash_at + 1);
  }
  return at.release();
}

// Applies the attributes of one source directory to the destination
// directory of note `index`.
int restore_one(const std::string& joined, std::size_t source_offset,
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
  const int reached =
      reach_noted(joined, source_offset, notes, index, no_link_for(settings.probe_status));
  if (reached == -2) return 1;
  // A directory that cannot be reached fails each step as its call would.
  const int unreachable = reached < 0 ? errno : 0;
  unique_fd fd(reached);
  // Times of a directory may not be settable on every file system, so a
  // failure is not reported.
  if (settings.keep_times && fd.valid()) {
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    (void)::futimens(fd.get(), times);
  }
  if (settings.keep_ownership) {
    const int error =
        !fd.valid() ? unreachable : ::fchown(fd.get(), status.st_uid, status.st_gid) == 0 ? 0 : errno;
    if (error != 0 && !ownership_refusal_ignored(error, settings)) {
      report_error(0, error, "preserving ownership for %s", quote_name(dest.c_str()));
      return 1;
    }
  }
  if (settings.keep_permissions || note.created) {
    const int error = !fd.valid() ? unreachable
                      : ::fchmod(fd.get(), status.st_mode & settings.keep_mask & all_mode_bits) == 0
                          ? 0
                          : errno;
    if (error != 0) {
      report_error(0, error, "preserving permissions for %s", quote_name(dest.c_str()));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int build_parent_dirs(const char* joined, std::size_t source_offset, mode_t creation_mode,
                      const char* verbose_format, parent_dir_notes& notes, bool& dest_absent,
                      status_function probe, unique_fd* deepest) {
  std::string name = joined;
  notes.clear();
  if (deepest != nullptr) deepest->reset();

  struct stat status {};
  const std::string directory_part = parent_of_name(joined);
  if (probe(directory_part.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return report_not_a_directory(directory_part.c_str());
    dest_absent = false;
    return 0;
  }

  unique_fd at(open_target(name, source_offset));
  if (!at.valid()) return 1;
  const int follow = probe == link_status ? AT_SYMLINK_NOFOLLOW : 0;
  const int no_link = no_link_for(probe);
  std::size_t begin = skip_slashes(name, source_offset);
  for (std::size_t slash; (slash = name.find('/', begin)) != std::string::npos;
       begin = skip_slashes(name, slash + 1)) {
    notes.insert(notes.begin(), parent_dir_note{false, slash, 0, 0});
    parent_dir_note& note = notes.front();
    const std::string component = name.substr(begin, slash - begin);
    name[slash] = '\0';
    const char* prefix = name.c_str();
    const bool present = ::fstatat(at.get(), component.c_str(), &status, follow) == 0;
    if (!present) {
      dest_absent = true;
      note.created = true;
      if (::mkdirat(at.get(), component.c_str(), creation_mode) != 0) {
        const int error = errno;
        report_error(0, error, "cannot make directory %s", quote_name(prefix));
        return 1;
      }
      if (verbose_format != nullptr) {
        clear_status_line();
        std::printf(verbose_format, escape_name_in_slot(0, prefix + source_offset),
                    escape_name_in_slot(1, prefix));
      }
    } else if (!S_ISDIR(status.st_mode)) {
      return report_not_a_directory(prefix);
    } else {
      dest_absent = false;
    }
    // What this run made is never entered through a link.
    unique_fd next(open_held_dir(at.get(), component.c_str(), present ? no_link : O_NOFOLLOW));
    struct stat opened;
    if (!next.valid() || ::fstat(next.get(), &opened) != 0) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR || error == ENOENT) {
        report_replaced_dir(prefix, !present);
      } else {
        report_error(0, error, "cannot access %s", quote_name(prefix));
      }
      return 1;
    }
    // What this run made is its own; a present one must be what the probe
    // found.
    const bool replaced = present ? opened.st_dev != status.st_dev || opened.st_ino != status.st_ino
                                  : opened.st_uid != geteuid();
    if (replaced) {
      report_replaced_dir(prefix, !present);
      return 1;
    }
    note.device = opened.st_dev;
    note.inode = opened.st_ino;
    at = std::move(next);
    name[slash] = '/';
  }
  if (deepest != nullptr && !notes.empty()) *deepest = std::move(at);
  return 0;
}

int restore_parent_attrs(const char* joined, std::size_t source_offset,
                         const parent_dir_notes& notes, const copy_settings& settings) {
  const std::string name = joined;
  for (std::size_t index = 0; index < notes.size(); ++index) {
    if (restore_one(name, source_offset, notes, index, settings) != 0) return 1;
  }
  return 0;
}
