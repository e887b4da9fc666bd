// Opening the destination of a data copy: a present file is written only
// when it still is the regular file its probe found, and only when its
// owner could read the source anyway; an absent one is created exclusively.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/aside.hpp"
#include "dupo/place.hpp"
#include "dupo/settings.hpp"

// Whether user `owner` may read a file of `source` status by its mode
// bits: the owner's class when it owns the file, the group's when it is a
// member of the file's group (its passwd entry's groups), the others'
// otherwise. The superuser reads anything. The directories above the file
// are not considered.
bool owner_may_read(uid_t owner, const struct stat& source);

// Opens `dest` for writing. An absent one (`dest_absent`) is created
// exclusively with `creation_mode`, never through a link. A present one
// (`dest_status` its probe) is opened without truncation, without
// following a link below an operand and without waiting for a reader,
// then checked to be the file of the probe and, when this process is not
// its owner, to belong to a user who may read the source (`source_status`,
// shown as `source`); only then is it made to wait again and truncated
// (not under --reflink=always: the clone replaces its data whole). A
// special file named whole on the command line is opened and written as it
// is. With remove_after_failed_open, a present file that cannot be opened
// or may not be written is moved aside (`moved`) and created anew, and
// `dest_absent` becomes true. Returns the descriptor, or -1 after
// reporting.
int open_destination(const place& dest, const struct stat& dest_status, const char* source,
                     const struct stat& source_status, const copy_settings& settings,
                     mode_t creation_mode, bool& dest_absent, displaced_entry& moved);
