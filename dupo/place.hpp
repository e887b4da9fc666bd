// Where the copy engine reaches one name: a single component relative to
// an open directory, or an operand by its whole name, with the full name
// kept for messages; and the checks every step makes on such a name.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/settings.hpp"
// same_file: whether a status still is the file a probe found.
#include "support/file_identity.hpp"

// One name as the engine reaches it. Below an operand it is a single
// component relative to the descriptor of its directory. An operand is its
// whole name relative to the working directory (AT_FDCWD), with the
// program's path rules, or, when the driver already holds its directory,
// its last component relative to that. `shown` is the full name, for
// messages only.
struct place {
  int dirfd = AT_FDCWD;
  const char* name = nullptr;
  const char* shown = nullptr;
  dev_t dir_device = 0;  // the directory of `dirfd`, when it is not AT_FDCWD
  ino_t dir_inode = 0;
  bool operand = false;  // named on the command line: links there are followed
  bool below_operand() const { return !operand; }
};

// fstatat of `where`, following a final link or not. 0, or -1 with errno.
int status_at(const place& where, bool follow, struct stat* status);

// True when `a` and `b` are one entry: the same directory and the same last
// component. Operands are compared by their names' directories.
bool same_place(const place& a, const place& b);

// The text for a changed identity: "<what> %s: it was replaced after it was
// examined" (or "... made"), reported as a failure of that entry.
void report_replaced(const char* what, const char* shown, bool made = false);

// Opens directory `name` of `dirfd` to reach its entries, without following
// a final link when `no_link` is O_NOFOLLOW. Read access is not needed for
// that, so one that cannot be read is held by path alone. A descriptor, or
// -1 with errno set.
int open_held_dir(int dirfd, const char* name, int no_link);
