// Saving the working directory by descriptor and returning to it.
#include "support/saved_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/error.hpp"

saved_dir::~saved_dir() { release_saved_dir(*this); }

int save_working_dir(saved_dir& dir) {
  // A record still holding a directory gives it up first, so nothing leaks.
  release_saved_dir(dir);
  int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    report_error(0, errno, "cannot open current directory");
    return -1;
  }
  dir.descriptor = descriptor;
  return 0;
}

int return_to_saved_dir(const saved_dir& dir) {
  if (fchdir(dir.descriptor) != 0) {
    // Not a slip: the two empty texts stand where a directory's name would
    // go, and a saved directory is known by its descriptor alone.
    report_error(0, errno, "cannot return to %s%s%s", "saved working directory", "", "");
    return -1;
  }
  return 0;
}

void release_saved_dir(saved_dir& dir) {
  if (dir.descriptor != -1) close(dir.descriptor);  // nothing to do about a failure
  dir.descriptor = -1;
}
