// Where the copy engine reaches one name: a single component relative to
// an open directory, or an operand by its whole name, with the full name
// kept for messages; its probe, and whether two names are one entry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/settings.hpp"
#include "support/file_identity.hpp"

// The flag an open takes so that a final link is not followed, unless
// `follow`; and the same for the *at calls.
inline int no_follow_open_flag(bool follow) { return follow ? 0 : O_NOFOLLOW; }
inline int no_follow_at_flag(bool follow) { return follow ? 0 : AT_SYMLINK_NOFOLLOW; }

// One name as the engine reaches it. Below an operand it is a single
// component relative to the descriptor of its directory. An operand is its
// whole name relative to the working directory (AT_FDCWD), with the
// program's path rules, or, when the driver already holds its directory,
// its last component relative to that. `shown` is the full name, for
// messages only. The place does not own its texts.
struct place {
  int dirfd = AT_FDCWD;
  const char* name = nullptr;
  const char* shown = nullptr;
  dev_t dir_device = 0;  // the directory of `dirfd`, when it is not AT_FDCWD
  ino_t dir_inode = 0;
  bool operand = false;  // named on the command line: links there are followed
  bool below_operand() const { return !operand; }
  file_identity dir_identity() const { return {dir_device, dir_inode}; }
};

// fstatat of `where`, following a final link or not. 0, or -1 with errno.
[[nodiscard]] int status_at(const place& where, bool follow, struct stat* status);

// True when `a` and `b` are one entry: the same directory and the same last
// component. Operands are compared by their names' directories; one whose
// directory cannot be examined ends the run with status 1.
[[nodiscard]] bool same_place(const place& a, const place& b);
