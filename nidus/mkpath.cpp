// Making one directory, or every missing one along a path.
#include "nidus/mkpath.hpp"

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/dir_stream.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Clears the umask so that a walk creates every directory with exactly the
// mode asked for, and puts the caller's value back on every way out.
class umask_cleared {
 public:
  umask_cleared() : previous_(umask(0)) {}
  umask_cleared(const umask_cleared&) = delete;
  umask_cleared& operator=(const umask_cleared&) = delete;
  ~umask_cleared() { restore(); }

  void restore() {
    if (active_) umask(previous_);
    active_ = false;
  }

 private:
  mode_t previous_;
  bool active_ = true;
};

// A directory is held only to be reached through; search permission is all
// that entering it by name would need.
const int hold_flags = search_only_open_flag | O_DIRECTORY | O_CLOEXEC;

void report_replaced(const char* shown_name) {
  report_error(0, 0, "cannot create directory %s: it was replaced after it was made",
               quote_name(shown_name));
}

// Whether `seen` is a directory that this process made just now in the
// directory `parent`: probed as `probed` (links not followed), on the
// parent's device and owned by the effective user.
bool is_the_one_made(const struct stat& seen, const struct stat& probed,
                     const struct stat& parent) {
  return S_ISDIR(seen.st_mode) && same_file(seen, probed) && seen.st_dev == parent.st_dev &&
         seen.st_uid == geteuid();
}

// `time` cut to the granularity that `stamp`, a time a file system stored,
// shows: the largest power of ten nanoseconds its nanoseconds are a
// multiple of, or two seconds (the coarsest any file system stores) when
// they are 0.
struct timespec cut_like(const struct timespec& time, const struct timespec& stamp) {
  if (stamp.tv_nsec == 0) return {time.tv_sec - time.tv_sec % 2, 0};
  long step = 1;
  while (step < 100'000'000 && stamp.tv_nsec % (step * 10) == 0) step *= 10;
  return {time.tv_sec, time.tv_nsec - time.tv_nsec % step};
}

bool not_earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// What the directory open as `fd` (search-only), status `seen`, shows of its
// age. Its entries are read only where no birth time is recorded; one its
// owner may not read stays unlisted. False, errno set, when it cannot be
// examined.
[[nodiscard]] bool examine_found(int fd, const struct stat& seen, found_directory& found) {
  found.links = seen.st_nlink;
  found.birth_recorded = birth_time_of(fd, found.birth);
  if (found.birth_recorded) return true;
  dir_stream listing;
  {
    const unique_fd readable(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.valid()) return errno == EACCES;
    listing = dir_stream::on_descriptor(readable.get());
  }
  if (listing.get() == nullptr) return false;
  found.listed = true;
  found.empty = true;
  errno = 0;
  while (const struct dirent* entry = readdir(listing.get())) {
    if (!is_dot_or_dot_dot(entry->d_name)) found.empty = false;
  }
  return errno == 0;
}

// Opens the directory `name` just made in `dirfd` (at `before`) without
// following a link, and checks that it is the one made: until then another
// user who may write to `dirfd` could have put anything at the name, an
// older directory of the same owner included.
bool open_made(int dirfd, const char* name, const char* shown_name, const struct timespec& before,
               unique_fd& made) {
  struct stat parent;
  struct stat probed;
  if (fstat(dirfd, &parent) != 0 || fstatat(dirfd, name, &probed, AT_SYMLINK_NOFOLLOW) != 0) {
    report_replaced(shown_name);
    return false;
  }
  made.reset(openat(dirfd, name, hold_flags | O_NOFOLLOW));
  struct stat seen;
  if (!made.valid()) {
    int open_error = errno;
    if (open_error == ELOOP || open_error == ENOTDIR || open_error == ENOENT)
      report_replaced(shown_name);
    else
      report_error(0, open_error, "cannot create directory %s", quote_name(shown_name));
    return false;
  }
  if (fstat(made.get(), &seen) != 0 || !is_the_one_made(seen, probed, parent)) {
    made.reset();
    report_replaced(shown_name);
    return false;
  }
  found_directory found;
  if (!examine_found(made.get(), seen, found)) {
    made.reset();
    report_error(0, errno, "cannot create directory %s", quote_name(shown_name));
    return false;
  }
  if (!could_be_made_since(found, before)) {
    made.reset();
    report_replaced(shown_name);
    return false;
  }
  return true;
}

// Opens the existing directory `name` in `dirfd` as named, links followed,
// for the walk to go on from it.
bool enter_existing(int dirfd, const char* name, const char* shown_name, unique_fd& entered) {
  entered.reset(openat(dirfd, name, hold_flags));
  if (entered.valid()) return true;
  int open_error = errno;
  report_error(0, open_error, "cannot chdir to directory, %s", quote_name(shown_name));
  return false;
}

// Creates each component of `copy`, a canonical name, in turn from its
// root, cutting the copy after the component so that it names the prefix
// reached; `dir` holds the directory reached, the last one on success.
bool walk_components(char* copy, mode_t mode, made_lines lines, unique_fd& dir) {
  char* component = copy + drive_prefix_length(copy);
  dir.reset(open_root_of(copy, hold_flags));
  if (!dir.valid()) {
    int open_error = errno;
    const std::string root(copy, static_cast<std::size_t>(component - copy) + 1);
    report_error(0, open_error, "cannot chdir to directory, %s", quote_name(root.c_str()));
    return false;
  }
  while (*component == '/') ++component;

  while (*component != '\0') {
    char* slash = std::strchr(component, '/');
    if (slash != nullptr) *slash = '\0';

    bool created = false;
    unique_fd next;
    if (!ensure_directory_at(dir.get(), component, copy, mode, &created, &next)) return false;
    if (created && lines == made_lines::shown) report_made(copy);
    if (!created && !enter_existing(dir.get(), component, copy, next)) return false;
    dir = std::move(next);
    if (slash == nullptr) break;

    *slash = '/';
    component = slash + 1;
    while (*component == '/') ++component;
  }
  return true;
}

}  // namespace

bool could_be_made_since(const found_directory& found, const struct timespec& before) {
  if (found.birth_recorded) return not_earlier(found.birth, cut_like(before, found.birth));
  return (!found.listed || found.empty) && (found.links == 2 || found.links == 1);
}

bool ensure_directory_at(int dirfd, const char* name, const char* shown_name, mode_t mode,
                         bool* created, unique_fd* made) {
  // A directory born no earlier than this is one a mkdirat now could make.
  struct timespec before {};
  file_stamp_clock(before);
  if (mkdirat(dirfd, name, mode) == 0) {
    if (created != nullptr) *created = true;
    return made == nullptr || open_made(dirfd, name, shown_name, before, *made);
  }
  int create_error = errno;
  struct stat status;
  if (fstatat(dirfd, name, &status, 0) != 0) {
    report_error(0, create_error, "cannot create directory %s", quote_name(shown_name));
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    report_error(0, 0, "%s exists but is not a directory", quote_name(shown_name));
    return false;
  }
  if (created != nullptr) *created = false;
  return true;
}

bool ensure_directory(const char* name, const char* shown_name, mode_t mode, bool* created,
                      unique_fd* made) {
  const std::string parent = parent_of_name(name);
  unique_fd dir(open(parent.c_str(), hold_flags));
  if (!dir.valid()) {
    int open_error = errno;
    report_error(0, open_error, "cannot create directory %s", quote_name(shown_name));
    return false;
  }
  return ensure_directory_at(dir.get(), base_of_name(name), shown_name, mode, created, made);
}

void report_made(const char* shown_name) {
  report_error(0, 0, "created directory %s", quote_name(shown_name));
}

int set_directory_mode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return 0;
  if (errno != EBADF) return -1;
  // A search-only descriptor takes no mode of its own; this name reaches
  // that very directory.
  char name[descriptor_path_max];
  path_of_descriptor(fd, name);
  return chmod(name, mode);
}

bool build_directory_path(const char* path, mode_t mode, made_lines lines, unique_fd* reached) {
  struct stat status;
  if (stat(path, &status) == 0) {
    if (!S_ISDIR(status.st_mode)) {
      report_error(0, 0, "%s exists but is not a directory", quote_name(path));
      return false;
    }
    unique_fd existing;
    if (reached != nullptr && !enter_existing(AT_FDCWD, path, path, existing)) return false;
    if (reached != nullptr) *reached = std::move(existing);
    return true;
  }

  umask_cleared mask;
  char copy[platform_path_max];
  if (canonicalise_path(path, copy, sizeof copy) != 0) {
    // A name cut short would make the walk create the wrong directories.
    int canonical_error = errno;
    report_error(0, canonical_error, "cannot create directory %s", quote_name(path));
    return false;
  }
  drop_trailing_slashes(copy);

  unique_fd dir;
  if (!walk_components(copy, mode, lines, dir)) return false;
  if (reached != nullptr) *reached = std::move(dir);
  return true;
}
