// A directory copied into itself, found before anything is made.
#include "dupo/into_itself.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "dupo/reach_checks.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

bool lies_within(int dir_fd, const file_identity& source) {
  struct stat status;
  if (::fstat(dir_fd, &status) != 0) return false;
  unique_fd above;
  int at = dir_fd;
  for (;;) {
    if (same_identity(status, source)) return true;
    unique_fd parent(open_held_dir(at, "..", O_NOFOLLOW));
    struct stat parent_status;
    if (!parent.valid() || ::fstat(parent.get(), &parent_status) != 0) return false;
    // The root is its own parent.
    if (same_identity(parent_status, status)) return false;
    above = std::move(parent);
    at = above.get();
    status = parent_status;
  }
}

bool named_dir_lies_within(const char* name, const file_identity& source) {
  const unique_fd dir(open_held_dir(AT_FDCWD, name, 0));
  return dir.valid() && lies_within(dir.get(), source);
}

void report_into_itself(const char* source, const char* dest) {
  report_error(0, 0, "cannot copy a directory, %s, into itself, %s", quote_name_in_slot(0, source),
               quote_name_in_slot(1, dest));
}
