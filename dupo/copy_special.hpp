// Copies of sources that are neither regular files nor directories: fifos,
// device nodes and symbolic links.
#pragma once

#include <sys/stat.h>

#include "dupo/place.hpp"
#include "support/unique_fd.hpp"

enum class special_outcome {
  attributes,  // node created: go on to the attribute step
  done,        // symbolic link copied: success, no attributes
  failed,      // reported; undo a backup and fail
};

// Recreates a fifo, device node or symbolic link at `dest`; a node is
// created with creation_mode and held by path alone in `made` (checked to
// be the node made, for its attribute step), and a symbolic link with the source's
// contents, its owner under keep_ownership and its times under keep_times.
// Any other type is refused. On failure reports "cannot create fifo %s",
// "cannot create special file %s" (or the node replaced after it was
// made), "cannot read symbolic link %s" (or the
// link replaced after it was examined), "cannot create symbolic link %s",
// "preserving ownership for %s" or "%s has unknown file type".
special_outcome copy_special_file(const place& source, const place& dest,
                                  const struct stat& source_status, const copy_settings& settings,
                                  unique_fd& made);
