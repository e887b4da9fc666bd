// Hard links among copied files: a source with further names that this
// operand copied already becomes a link to that earlier copy, reached below
// the operand's destination one component at a time; and the note, for this
// step, of the entry each such copy made. What was copied where is the
// inode table's (dupo/inode_table.hpp).
#pragma once

#include <sys/stat.h>

#include "dupo/inode_table.hpp"
#include "dupo/place.hpp"

// How the hard-link step reaches the copies made so far: every earlier copy
// of the operand is the operand's destination `top` (open as `top_fd`, or
// -1 when it is no directory) or lies below it; each name after the `top`
// part of its full name is a single component. `top_source` is the
// operand's source, for messages.
struct copy_root {
  int top_fd = -1;
  const char* top = nullptr;
  const char* top_source = nullptr;
};

// Reproduces a hard link among copied files: the source of `source_status`
// was already copied to `earlier_copy` (its full name). A non-directory
// becomes a hard link at `dest` to the earlier copy, reached component by
// component without following links, and kept only when it is the file made
// for that copy (device and inode as recorded); otherwise it is removed
// again. A directory is refused: as copied into itself when it is the very
// directory this operand created, otherwise as a hard link to a directory.
// Returns true, or false after reporting "cannot copy a directory, %s,
// into itself, %s", "will not create hard link %s to directory %s" or
// "cannot create hard link %s to %s" (with the reason, or ": the earlier
// copy was replaced after it was made"); the caller undoes a backup and
// fails.
// What the copy made for the source is known from `copied`, the run's record.
// An earlier copy in `dest`'s own directory, when that directory is private
// (dir_level::entries_private), is still the file made: no one else can
// have replaced it, and the link is not checked again.
[[nodiscard]] bool link_to_earlier_copy(const place& dest, bool dest_dir_private,
                                        const struct stat& source_status, const char* earlier_copy,
                                        const copy_root& root, const copied_sources& copied);

// The refusal of a source directory met again: as copied into itself when
// `into_itself` (it is a directory this operand made), otherwise as a hard
// link `dest` to the directory copied before as `earlier_copy`: reports
// "cannot copy a directory, %s, into itself, %s" or "will not create hard
// link %s to directory %s". The copy of that directory fails.
void refuse_directory_again(const place& dest, bool into_itself, const char* earlier_copy,
                            const copy_root& root);

// Notes the entry just made at `dest` as the copy of the source of
// `source_status` when that source has further names, so that its later
// names are linked to this very file (in `copied`, the run's record);
// nothing otherwise, or when the entry cannot be examined.
void note_made(copied_sources& copied, const place& dest, const struct stat& source_status);
