// Links made instead of copies, and sources that are neither regular files
// nor directories.
#pragma once

#include <sys/stat.h>

#include "dupo/copy.hpp"

// A symbolic link named `dest` whose contents are `source`. Returns 0, or -1
// after reporting (the caller undoes a backup and fails).
int make_symlink_to_source(const char* source, const char* dest);

// A hard link named `dest` to `source`. Returns 0, or -1 after reporting.
int make_hard_link_to_source(const char* source, const char* dest);

enum class special_outcome {
  attributes,  // node created: go on to the attribute step
  done,        // symbolic link copied: success, no attributes
  failed,      // reported; undo a backup and fail
};

// Recreates a fifo, device node or symbolic link; refuses other types.
special_outcome copy_special_file(const char* source, const char* dest,
                                  const struct stat& source_status, const copy_settings& settings);
