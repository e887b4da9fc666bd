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

// Opens a directory to enter it without following a symbolic link, for
// reading its listing too; never a terminal, never a wait.
const int enter_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
// Only search permission is needed to enter, as for changing into it by
// name; the listing then fails as it would.
const int search_flags = search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

entering enter_directory(entry_spec& entry, int& listing, removal_run& run) {
  listing = -1;
  unique_fd dir(open(entry.name, enter_flags));
  const bool readable = dir.valid();
  if (!readable && errno == EACCES) dir.reset(open(entry.name, search_flags));
  struct stat status;
  if (!dir.valid() || fstat(dir.get(), &status) != 0) {
    int saved_errno = errno;
    // The open was its examination: gone since it was listed.
    const bool gone = !entry.have_identity && saved_errno == ENOENT;
    if (gone && run.options.force) return entering::gone;
    report_error(0, saved_errno, "cannot change to directory %s",
                 run.path.quoted_display_name(entry.name));
    return gone ? entering::gone : entering::failed;
  }
  if (!entry.have_identity) {
    entry.mode = status.st_mode;
    entry.inode = status.st_ino;
    entry.device = status.st_dev;
    entry.have_identity = true;
    entry.have_permission_bits = true;
  }
  if (!same_identity(status, identity_of(entry))) {
    report_error(0, 0, "cannot change to directory %s: it was replaced after it was examined",
                 run.path.quoted_display_name(entry.name));
    return entering::failed;
  }
  if (fchdir(dir.get()) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s",
                 run.path.quoted_display_name(entry.name));
    return entering::failed;
  }
  run.entered.push_back(identity_of(entry));
  if (readable) listing = dir.release();
  return entering::entered;
}

way_back::~way_back() {
  if (saved_) release_saved_dir(start_);
}

bool way_back::prepare(const char* name) {
  if (by_saved_dir_) return saved_ = save_working_dir(start_) == 0;
  if (!run_.entered.empty()) {
    parent_ = run_.entered.back();
    return true;
  }
  struct stat parent;
  if (lstat(".", &parent) == 0) {
    parent_ = identity_of(parent);
    return true;
  }
  // Without the parent's identity the way back could not be confirmed.
  int saved_errno = errno;
  report_error(0, saved_errno, "cannot change to directory %s",
               run_.path.quoted_display_name(name));
  return false;
}

void way_back::take(const char* name) {
  run_.entered.pop_back();
  if (!by_saved_dir_) {
    return_to_parent(name, parent_, run_.path);
    return;
  }
  // return_to_saved_dir has reported the failure.
  if (return_to_saved_dir(start_) != 0) std::exit(1);
  release_saved_dir(start_);
  saved_ = false;
}
