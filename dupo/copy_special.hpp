// Links made instead of copies, hard links among copied files, and sources
// that are neither regular files nor directories.
#pragma once

#include <sys/stat.h>

#include "dupo/place.hpp"

// A symbolic link at `dest` whose contents are the source's full name
// `source` (probed as `source_status`). Returns 0, or -1 after reporting
// (the caller undoes a backup and fails).
int make_symlink_to_source(const char* source, const place& dest,
                           const struct stat& source_status);

// A hard link at `dest` to `source`. Returns 0, or -1 after reporting.
int make_hard_link_to_source(const place& source, const place& dest);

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
// was already copied to `earlier_copy` (its full name). A non-directory becomes a hard link at
// `dest` to the earlier copy, reached component by component without
// following links, and kept only when it is the file made for that copy
// (device and inode as recorded); otherwise it is removed again. A
// directory is refused: as copied into itself when it is the very directory
// this operand created, otherwise as a hard link to a directory. Returns 0,
// or -1 after reporting (the caller undoes a backup and fails).
int link_to_earlier_copy(const place& dest, const struct stat& source_status,
                         const char* earlier_copy, const copy_root& root);

enum class special_outcome {
  attributes,  // node created: go on to the attribute step
  done,        // symbolic link copied: success, no attributes
  failed,      // reported; undo a backup and fail
};

// Recreates a fifo, device node or symbolic link; refuses other types.
special_outcome copy_special_file(const place& source, const place& dest,
                                  const struct stat& source_status, const copy_settings& settings);
