// Entering a directory of the removal walk and coming back out of it.
#include "erado/descent.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/unique_fd.hpp"

namespace {

// Opens a directory to enter it without following a symbolic link. Only
// search permission is needed, as for changing into it by name.
const int enter_flags = search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Climbs back through ".." and confirms that it led to `parent`.
void return_to_parent(const char* name, const file_identity& parent, path_names& path) {
  if (chdir("..") != 0) {
    int saved_errno = errno;
    report_error(1, saved_errno, "cannot change back to directory %s via `..'",
                 path.quoted_display_name(name));
  }
  struct stat now;
  if (lstat(".", &now) != 0 || !same_identity(now, parent))
    report_error(1, 0,
                 "directory %s was moved while it was being emptied: `..' is no longer the "
                 "directory it was entered from; stopping",
                 path.quoted_display_name(name));
}

}  // namespace

bool enter_directory(const entry_spec& entry, path_names& path) {
  unique_fd dir(open(entry.name, enter_flags));
  struct stat status;
  if (!dir.valid() || fstat(dir.get(), &status) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s",
                 path.quoted_display_name(entry.name));
    return false;
  }
  if (!same_identity(status, identity_of(entry))) {
    report_error(0, 0, "cannot change to directory %s: it was replaced after it was examined",
                 path.quoted_display_name(entry.name));
    return false;
  }
  if (fchdir(dir.get()) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s",
                 path.quoted_display_name(entry.name));
    return false;
  }
  return true;
}

way_back::~way_back() {
  if (saved_) release_saved_dir(start_);
}

bool way_back::prepare(const char* name) {
  if (by_saved_dir_) return saved_ = save_working_dir(start_) == 0;
  struct stat parent;
  if (lstat(".", &parent) == 0) {
    parent_ = identity_of(parent);
    return true;
  }
  // Without the parent's identity the way back could not be confirmed.
  int saved_errno = errno;
  report_error(0, saved_errno, "cannot change to directory %s", path_.quoted_display_name(name));
  return false;
}

void way_back::take(const char* name) {
  if (!by_saved_dir_) {
    return_to_parent(name, parent_, path_);
    return;
  }
  // return_to_saved_dir has reported the failure.
  if (return_to_saved_dir(start_) != 0) std::exit(1);
  release_saved_dir(start_);
  saved_ = false;
}
