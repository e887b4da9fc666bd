// The one directory stream the removal walk holds open, in its run: that of
// the deepest level that is reading. A level that starts emptying a directory closes
// the listing of the level above, which then reads its own directory again
// from the start. Failures are reported with the working directory's
// display name and make the level's status removal_failed.
#pragma once

#include <dirent.h>

#include "erado/entry.hpp"
#include "erado/removal_run.hpp"

// Opens the working directory's listing. False when it cannot be opened:
// after "cannot open directory NAME" with the error and `status` made
// removal_failed, or silently when the directory has gone under `force`.
// REQUIRES: no listing is open.
[[nodiscard]] bool open_current_listing(removal_run& run, removal_status& status);

// Whether a listing is open: a deeper level closes it.
[[nodiscard]] bool listing_is_open(const removal_run& run);

// The next entry of the open listing, "." and ".." included; null at its
// end or after a read error, which ends a listing as its end does.
// REQUIRES: listing_is_open(run).
const dirent* next_listed_entry(removal_run& run);

// Whose listing close_open_listing closes, which decides its diagnostic.
enum class listing_owner {
  level_above,  // a failed close reports "NAME" with the error
  this_level,   // a failed close reports "closing directory NAME" with the error
};

// Closes the open listing, if any; a failed close is reported as `whose`
// says and makes `status` removal_failed.
void close_open_listing(removal_run& run, listing_owner whose, removal_status& status);

// `entry` for listed entry `name`, with the file type the listing gave
// (`type`, a DT_ value) when it gave one; the identity stays unknown, to be
// read by lstat before a directory is entered.
void entry_spec_from_listing(entry_spec& entry, const char* name, unsigned char type);
