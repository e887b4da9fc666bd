// The intermediate directories that --parents recreates under the target
// directory, and their attributes after the copy.
#pragma once

#include <cstddef>
#include <vector>

#include "dupo/copy.hpp"

// One walked directory of the source-side name.
struct parent_dir_note {
  bool created;          // made by build_parent_dirs
  std::size_t slash_at;  // offset of the slash ending its name in the joined name
};

// Deepest directory first.
using parent_dir_notes = std::vector<parent_dir_note>;

// Creates the missing directories of `joined` (the target directory joined
// with the operand; the operand starts at `source_offset`) with
// `creation_mode`. Prints `verbose_format` lines when it is not null.
// Returns 0 on success, 1 on failure (reported).
int build_parent_dirs(const char* joined, std::size_t source_offset, mode_t creation_mode,
                      const char* verbose_format, parent_dir_notes& notes, bool& dest_absent,
                      status_function probe);

// Gives each noted destination directory the attributes of its source
// directory. Returns 0, or 1 at the first failure (reported).
int restore_parent_attrs(const char* joined, std::size_t source_offset,
                         const parent_dir_notes& notes, const copy_settings& settings);
