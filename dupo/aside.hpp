// A present destination that the copy replaces is moved aside, not removed:
// renamed to a free name in its own directory, put back when the copy fails
// or is interrupted, and removed only once the copy is in place.
#pragma once

#include <string>

struct place;

// What stands aside for one destination: its backup, or the destination
// itself moved out of the way (`aside`). Empty `name` while nothing does.
// `name` is in the destination's directory, `shown` its full name.
struct displaced_entry {
  std::string name;
  std::string shown;
  bool aside = false;  // no backup was asked for: removed once the copy is made
};

// Renames `dest` to a free name beside it and records it in `moved`. A
// destination already gone needs nothing. Returns true, or false after
// reporting "cannot remove %s".
[[nodiscard]] bool move_aside(const place& dest, displaced_entry& moved);

// Puts what stands aside for the destination `name` of `dirfd` (shown as
// `shown`) back at that name: the one undo of a backup or of a destination
// moved aside. Says "%s -> %s (unbackup)" under `report_actions` when it was
// a backup; reports "cannot un-backup %s" when the rename fails.
// REQUIRES: `moved.name` is not empty.
void put_back(int dirfd, const char* name, const char* shown, const displaced_entry& moved,
              bool report_actions);

// Removes what move_aside kept, now that the copy stands in its place.
// Returns true, or false after reporting "cannot remove %s".
[[nodiscard]] bool drop_aside(const place& dest, displaced_entry& moved);
