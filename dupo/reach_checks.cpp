// Holding a directory to reach its entries, and reporting one replaced.
#include "dupo/reach_checks.hpp"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

// Builds the replaced-entry message around a quoted name, and opens directories with a second try
// when reading is denied; the two functions share no state.
void report_replaced(const char* what, const char* shown, bool made) {
  // For "cannot access %s" the offset is 14: those bytes print first, then the name, then whatever
  // follows the two skipped.
  const char* const name_at = std::strstr(what, "%s");
  // clang-format off
  assert (name_at != nullptr);
  // clang-format on
  report_error(0, 0, "%.*s%s%s: it was replaced after it was %s", static_cast<int>(name_at - what),
               what, quote_name(shown), name_at + 2, made ? "made" : "examined");
}

int open_held_dir(int dirfd, const char* name, int no_follow) {
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow);
  // Other errors, such as ENOENT, return at once with errno untouched.
  if (fd < 0 && errno == EACCES)
    fd = ::openat(dirfd, name, search_only_open_flag | O_DIRECTORY | O_CLOEXEC | no_follow);
  return fd;
}
