// The intermediate directories that --parents recreates under the target
// directory, and their attributes after the copy. The joined name is the
// target directory joined with the operand, whose text starts at the source
// offset: cut at one of its slashes, the whole prefix names a destination
// directory and the prefix from the source offset the matching source
// directory.
//   joined dir/a/b/c, offset 4: dir/a <- a, dir/a/b <- a/b (c is the copy's)
#pragma once

#include <cstddef>
#include <vector>

#include <sys/types.h>

#include "dupo/settings.hpp"
#include "support/unique_fd.hpp"

// One walked directory of the source-side name.
struct parent_dir_note {
  bool created;          // made by build_parent_dirs
  std::size_t slash_at;  // offset of the slash ending its name in the joined name
  dev_t device;          // the directory as build_parent_dirs found or made it
  ino_t inode;
};

// Deepest directory first.
using parent_dir_notes = std::vector<parent_dir_note>;

// The directories are reached one component at a time from the target
// directory, never through a link, and each must still be the directory
// that was found or made.
// Creates the missing directories of `joined` (the target directory joined
// with the operand; the operand starts at `source_offset`) with
// `creation_mode`, shallowest first, and notes every directory walked. Prints
// `verbose_format` with the source-side name and the destination prefix of
// each directory it makes when the format is not null. When the directory
// part of `joined` already exists nothing is walked. `dest_absent` tells
// whether the last directory walked was made here. Only '/' separates.
// Returns 0 on success; 1 after reporting "%s exists but is not a directory"
// or "cannot make directory %s" (directories made before stay).
// When `deepest` is given and directories were walked, it is left holding
// the deepest of them (whose identity is that of notes.front()), for the
// copy to go on from.
int build_parent_dirs(const char* joined, std::size_t source_offset, mode_t creation_mode,
                      const char* verbose_format, parent_dir_notes& notes, bool& dest_absent,
                      status_function probe, unique_fd* deepest = nullptr);

// Gives each noted destination directory, deepest first, the attributes of
// its source directory that the settings keep; a directory made by
// build_parent_dirs always gets the source's permissions masked by keep_mask.
// Returns 0, or 1 at the first failure, after reporting "getting attributes
// of %s", "preserving ownership for %s" or "preserving permissions for %s".
// Refused ownership (EPERM, EINVAL) is silent for an unprivileged user and
// failed times always are.
int restore_parent_attrs(const char* joined, std::size_t source_offset,
                         const parent_dir_notes& notes, const copy_settings& settings);
