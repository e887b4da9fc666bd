// The checks the copy engine makes as it reaches an entry: a directory held
// to reach its entries, and the report of an entry that is no longer the
// one its probe found (compared with support/file_identity.hpp).
#pragma once

#include "support/file_identity.hpp"

// Reports a changed identity as a failure of that entry: `what` with the
// quoted `shown` where its one "%s" stands, then ": it was replaced after
// it was examined" (or "... made"). `what` is text, never a format.
//   "cannot access %s", "a"  => "dupo: cannot access `a': it was replaced after it was examined"
// REQUIRES: `what` holds "%s" once.
void report_replaced(const char* what, const char* shown, bool made = false);

// Opens directory `name` of `dirfd` to reach its entries; `no_follow` is
// no_follow_open_flag of whether a final link is followed. Read access is
// not needed for that, so one that cannot be read is held by path alone.
// A descriptor, or -1 with errno set.
[[nodiscard]] int open_held_dir(int dirfd, const char* name, int no_follow);
