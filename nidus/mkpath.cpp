// Making one directory, or every missing one along a path.
#include "nidus/mkpath.hpp"

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"
#include "support/saved_dir.hpp"

#include <cerrno>
#include <cstring>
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

// Where a walk starts from: the caller's working directory, remembered so
// that the walk may change into each component, and on hosts with drives
// the target drive's own current directory. Change mode is on when the
// walk stands at the root of the canonical name and may use bare
// component names.
class walk_origin {
 public:
  explicit walk_origin(const char* canonical) {
    start_saved_ = save_working_dir(start_);
    if (start_saved_) change_mode_ = go_to_root(canonical);
  }
  walk_origin(const walk_origin&) = delete;
  walk_origin& operator=(const walk_origin&) = delete;
  ~walk_origin() { go_back(); }

  bool change_mode() const { return change_mode_; }

  // Returns to the drive's directory and then to the caller's. Returns false
  // when a return failed (after its diagnostic); the caller's working
  // directory is then lost. Later calls do nothing.
  bool go_back() {
    bool returned = true;
    if (drive_saved_) {
      returned = return_to_saved_dir(drive_);
      release_saved_dir(drive_);
      drive_saved_ = false;
    }
    if (change_mode_ && returned) returned = return_to_saved_dir(start_);
    change_mode_ = false;
    if (start_saved_) release_saved_dir(start_);
    start_saved_ = false;
    return returned;
  }

 private:
  bool go_to_root(const char* canonical) {
    char root[4] = "/";
    if (host_has_drives()) {
      char drive[3] = {canonical[0], canonical[1], '\0'};
      if (chdir(drive) == 0) drive_saved_ = save_working_dir(drive_);
      root[0] = canonical[0];
      root[1] = canonical[1];
      root[2] = '/';
      root[3] = '\0';
    }
    return chdir(root) == 0;
  }

  saved_dir start_;
  saved_dir drive_;
  bool start_saved_ = false;
  bool drive_saved_ = false;
  bool change_mode_ = false;
};

// Creates each component of `copy` in turn, cutting the copy after the
// component so that it names the prefix reached. In change mode each
// component is made and entered by its own name; otherwise by the prefix.
bool walk_components(char* copy, mode_t mode, const char* verbose_format, bool change_mode) {
  char* component = copy;
  if (has_drive_prefix(component)) component += 2;
  while (*component == '/') ++component;
  // Nothing but the root, which exists.
  if (*component == '\0') return true;

  for (;;) {
    char* slash = std::strchr(component, '/');
    if (slash != nullptr) *slash = '\0';
    const char* name = change_mode ? component : copy;

    bool created = false;
    if (!ensure_directory(name, copy, mode, &created)) return false;
    if (created && verbose_format != nullptr) report_error(0, 0, verbose_format, quote_name(copy));
    if (slash == nullptr) return true;

    if (change_mode && chdir(name) != 0) {
      int chdir_error = errno;
      report_error(0, chdir_error, "cannot chdir to directory, %s", quote_name(copy));
      return false;
    }
    *slash = '/';
    component = slash + 1;
    while (*component == '/') ++component;
  }
}

}  // namespace

bool ensure_directory(const char* name, const char* shown_name, mode_t mode, bool* created) {
  if (mkdir(name, mode) == 0) {
    if (created != nullptr) *created = true;
    return true;
  }
  int create_error = errno;
  struct stat status;
  if (stat(name, &status) != 0) {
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

bool build_directory_path(const char* path, mode_t mode, const char* verbose_format,
                          bool* working_dir_lost) {
  struct stat status;
  if (stat(path, &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    report_error(0, 0, "%s exists but is not a directory", quote_name(path));
    return false;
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

  walk_origin origin(copy);
  bool built = walk_components(copy, mode, verbose_format, origin.change_mode());
  mask.restore();
  if (!origin.go_back()) {
    if (working_dir_lost != nullptr) *working_dir_lost = true;
    built = false;
  }
  return built;
}
