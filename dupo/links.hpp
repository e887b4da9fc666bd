// Links made in place of copies: a symbolic link to the source under -s, a
// hard link to it under -l.
#pragma once

#include <sys/stat.h>

#include "dupo/inode_table.hpp"
#include "dupo/place.hpp"

// A symbolic link at `dest` whose contents are the source's full name
// `source` (probed as `source_status`). A relative `source` names the
// source only from the current directory, so it is refused elsewhere.
// Returns true, or false after reporting "%s: can make relative symbolic
// links only in current directory" or "cannot create symbolic link %s to
// %s" (the caller undoes a backup and fails).
[[nodiscard]] bool make_symlink_to_source(const char* source, const place& dest,
                                          const struct stat& source_status, copied_sources& copied);

// A hard link at `dest` to `source`. Returns true, or false after
// reporting "cannot create link %s".
[[nodiscard]] bool make_hard_link_to_source(const place& source, const place& dest);
