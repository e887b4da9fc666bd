// The intermediate directories that --parents recreates under the target
// directory, and their attributes after the copy. The joined name is the
// target directory joined with the operand, whose text starts at the source
// offset: cut at one of its slashes, the whole prefix names a destination
// directory and the prefix from the source offset the matching source
// directory.
//   joined dir/a/b/c, offset 4: dir/a <- a, dir/a/b <- a/b (c is the copy's)
// Anyone who can write the target directory may move its entries about
// while the copy runs, so every directory below it is reached one component
// at a time from the target's descriptor, never through a link, and each
// must still be the directory that was found or made; the full names are
// for messages only.
#pragma once

#include <cstddef>
#include <vector>

#include <sys/types.h>

#include "dupo/copy.hpp"
#include "dupo/settings.hpp"
#include "support/file_identity.hpp"
#include "support/unique_fd.hpp"

// One walked directory of the source-side name.
struct parent_dir_note {
  bool created;            // made by build_parent_dirs
  std::size_t slash_at;    // offset of the slash ending its name in the joined name
  file_identity identity;  // the directory as build_parent_dirs found or made it
};

// Deepest directory first.
using parent_dir_notes = std::vector<parent_dir_note>;

// Opens the target directory `directory` as the user typed it (a link
// there is followed) into `fd`, with its identity in `target`: the one
// every copy into a directory is reached from, the names built in it and
// the --parents paths alike. Returns 0, or 1 after reporting "cannot
// access %s".
int hold_target_directory(const char* directory, unique_fd& fd, held_directory& target);

// Walks the directories of `joined` (the target directory joined with the
// operand; the operand starts at `source_offset`) down from `target`,
// shallowest first, making the missing ones with `creation_mode` and noting
// every one walked. When `verbose`, prints "<source-side name> ->
// <destination prefix>" for each directory it makes, the names unquoted
// with their controls escaped. `dest_absent` tells whether the last
// directory walked was made here. Only '/' separates. When directories were
// walked, `deepest` is left holding the deepest of them (whose identity is
// that of notes.front()), for the copy to go on from; otherwise it is
// empty.
// Returns 0 on success; 1 after reporting "cannot copy %s with --parents:
// a `..' component would leave the destination directory" (before anything
// is made), "%s exists but is not a directory", "%s is a symbolic link, not
// a directory", "cannot make directory %s" or a directory replaced after it
// was examined or made (directories made before stay).
int build_parent_dirs(const held_directory& target, const char* joined, std::size_t source_offset,
                      mode_t creation_mode, bool verbose, parent_dir_notes& notes,
                      bool& dest_absent, unique_fd& deepest);

// Unless the whole path was there already, gives each destination
// directory walked, deepest first, the attributes of its source directory
// that the settings keep, and always the source's permissions masked by
// keep_mask to one that build_parent_dirs made. Each is reached again from
// `target` and changed through its descriptor only, the owner and group
// before the permissions. Returns 0, or 1 at the first failure, after
// reporting "getting attributes of %s", "preserving ownership for %s",
// "preserving permissions for %s" or a directory replaced since it was
// made. Refused ownership (EPERM, EINVAL) is silent for an unprivileged user
// and failed times always are.
int restore_parent_attrs(const held_directory& target, const char* joined,
                         std::size_t source_offset, const parent_dir_notes& notes,
                         const copy_settings& settings);
