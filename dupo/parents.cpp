// The directories that --parents recreates, and their attributes afterwards.
#include "dupo/parents.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

int report_not_a_directory(const char* name) {
  report_error(0, 0, "%s exists but is not a directory", quote_name(name));
  return 1;
}

std::size_t skip_slashes(const std::string& name, std::size_t at) {
  while (at < name.size() && name[at] == '/') ++at;
  return at;
}

// Times of a directory may not be settable on every file system, so a
// failure is not reported.
void copy_times(const char* dest, const struct stat& source) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  (void)utimensat(AT_FDCWD, dest, times, 0);
}

int copy_ownership(const char* dest, const struct stat& source, const copy_settings& settings) {
  if (chown(dest, source.st_uid, source.st_gid) == 0) return 0;
  const int error = errno;
  if (ownership_refusal_ignored(error, settings)) return 0;
  report_error(0, error, "preserving ownership for %s", quote_name(dest));
  return 1;
}

// Applies the attributes of one source directory to its destination
// directory.
int restore_one(const char* dest, const char* source, bool created,
                const copy_settings& settings) {
  struct stat status {};
  if (settings.probe_status(source, &status) != 0) {
    const int error = errno;
    report_error(0, error, "getting attributes of %s", quote_name(source));
    return 1;
  }
  if (settings.keep_times) copy_times(dest, status);
  if (settings.keep_ownership && copy_ownership(dest, status, settings) != 0) return 1;
  if (settings.keep_permissions || created) {
    if (chmod(dest, status.st_mode & settings.keep_mask & 07777) != 0) {
      const int error = errno;
      report_error(0, error, "preserving permissions for %s", quote_name(dest));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int build_parent_dirs(const char* joined, std::size_t source_offset, mode_t creation_mode,
                      const char* verbose_format, parent_dir_notes& notes, bool& dest_absent,
                      status_function probe) {
  std::string name = joined;
  notes.clear();

  struct stat status {};
  const std::string directory_part = parent_of_name(joined);
  if (probe(directory_part.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return report_not_a_directory(directory_part.c_str());
    dest_absent = false;
    return 0;
  }

  std::size_t at = skip_slashes(name, source_offset);
  for (std::size_t slash; (slash = name.find('/', at)) != std::string::npos;
       at = skip_slashes(name, slash + 1)) {
    notes.insert(notes.begin(), parent_dir_note{false, slash});
    name[slash] = '\0';
    const char* prefix = name.c_str();
    if (probe(prefix, &status) != 0) {
      dest_absent = true;
      notes.front().created = true;
      if (mkdir(prefix, creation_mode) != 0) {
        const int error = errno;
        report_error(0, error, "cannot make directory %s", quote_name(prefix));
        return 1;
      }
      if (verbose_format != nullptr) {
        clear_status_line();
        std::printf(verbose_format, prefix + source_offset, prefix);
      }
    } else if (!S_ISDIR(status.st_mode)) {
      return report_not_a_directory(prefix);
    } else {
      dest_absent = false;
    }
    name[slash] = '/';
  }
  return 0;
}

int restore_parent_attrs(const char* joined, std::size_t source_offset,
                         const parent_dir_notes& notes, const copy_settings& settings) {
  std::string name = joined;
  for (const parent_dir_note& note : notes) {
    name[note.slash_at] = '\0';
    const char* dest = name.c_str();
    if (restore_one(dest, dest + source_offset, note.created, settings) != 0) return 1;
    name[note.slash_at] = '/';
  }
  return 0;
}
