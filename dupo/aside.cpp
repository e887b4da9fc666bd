// Moving a replaced destination out of the way until its copy is made.
#include "dupo/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dupo/place.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// Names tried before giving up: others may be taken by files of anyone
// who can write the directory.
constexpr int aside_attempts = 100;

// The part of `full` that names the directory holding `last`.
std::string directory_part(const char* full, const char* last) {
  return std::string(full, std::strlen(full) - std::strlen(last));
}

}  // namespace

bool move_aside(const place& dest, displaced_entry& moved) {
  // An operand named whole is reached from the working directory: its
  // aside name goes into the same directory.
  const char* last = dest.dirfd == AT_FDCWD ? base_of_name(dest.name) : dest.name;
  const std::string dir_in_name = directory_part(dest.name, last);
  const std::string dir_shown = directory_part(dest.shown, base_of_name(dest.shown));
  // A name that is taken (by an aside still standing, or by anyone) is
  // passed over for the next.
  int error = EEXIST;
  for (int attempt = 0; attempt < aside_attempts; ++attempt) {
    const std::string free_name = ".dupo-aside." + std::to_string(::getpid()) + "." +
                                  std::to_string(attempt);
    const std::string name = dir_in_name + free_name;
    struct stat taken;
    if (::fstatat(dest.dirfd, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (::renameat(dest.dirfd, dest.name, dest.dirfd, name.c_str()) == 0) {
      moved.name = name;
      moved.shown = dir_shown + free_name;
      moved.aside = true;
      return true;
    }
    if (errno == ENOENT) return true;  // gone already: nothing in the way
    // Someone made a directory of that name in the meantime.
    if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) continue;
    error = errno;
    break;
  }
  report_error(0, error, "cannot remove %s", quote_name(dest.shown));
  return false;
}

bool drop_aside(const place& dest, displaced_entry& moved) {
  if (moved.name.empty() || !moved.aside) return true;
  const int removed = ::unlinkat(dest.dirfd, moved.name.c_str(), 0);
  const int error = errno;
  std::string shown = std::move(moved.shown);
  moved = displaced_entry{};
  if (removed == 0 || error == ENOENT) return true;
  report_error(0, error, "cannot remove %s", quote_name(shown.c_str()));
  return false;
}

void put_back(int dirfd, const char* name, const char* shown, const displaced_entry& moved,
              bool report_actions) {
  if (::renameat(dirfd, moved.name.c_str(), dirfd, name) != 0) {
    report_error(0, errno, "cannot un-backup %s", quote_name(shown));
  } else if (report_actions && !moved.aside) {
    clear_status_line();
    std::printf("%s -> %s (unbackup)\n", quote_name_in_slot(0, moved.shown.c_str()),
                quote_name_in_slot(1, shown));
  }
}
