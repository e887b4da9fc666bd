// Copying a directory source: cycle check, creation, the one-file-system
// rule and the entries.
#pragma once

#include <sys/stat.h>

#include "dupo/copy_node.hpp"

enum class dir_outcome {
  attributes,                // go on to the attribute step
  attributes_after_failure,  // an entry failed: attributes, then fail
  fail_with_undo,            // reported; undo a backup and fail
  done,                      // finished without attributes (success)
};

// The directory branch of copy_node, for a directory source with `descend`
// on, after the destination was probed (a present destination is a
// directory).
dir_outcome copy_directory(const char* source, const char* dest, const struct stat& source_status,
                           bool dest_absent, dev_t parent_device, const ancestor_link* chain,
                           const copy_settings& settings);
