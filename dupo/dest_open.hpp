// Opening the destination of a data copy: a present file is written only
// when it still is the regular file its probe found, and only when its
// owner could read the source anyway; an absent one is created exclusively.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/aside.hpp"
#include "dupo/place.hpp"
#include "dupo/settings.hpp"

// Whether user `owner` may read the source open as `source_fd` (`source`
// its status), as the kernel decides it: a child process takes on that
// user's credentials (its uid, its passwd entry's group and the groups the
// group database gives it; a uid without an entry gets no group) and opens
// the source for reading by the absolute name the kernel reports for
// `source_fd`, so that every directory above it, ACLs and security modules
// all count; the answer is yes only when what opens is the source (device
// and inode). The superuser reads anything. A source that cannot be named,
// or a process that may not take on another user's credentials, is taken
// as unreadable. The parent's own credentials are never changed.
bool owner_may_read(uid_t owner, int source_fd, const struct stat& source);

// Opens `dest` for writing. An absent one (`dest_absent`) is created
// exclusively with `creation_mode`, never through a link. A present one
// (`dest_status` its probe) is opened without truncation, without
// following a link below an operand and without waiting for a reader,
// then checked to be the file of the probe and, when this process is not
// its owner, to belong to a user who may read the source (open as
// `source_fd`, `source_status` its status, shown as `source`); only then
// is it made to wait again and truncated (not under --reflink=always: the
// clone replaces its data whole). A fifo or device named whole on
// the command line passes the same checks and is then written as it is; a
// fifo without a reader is held by path for them and only then waited on. With
// remove_after_failed_open, a present file that cannot be opened or may not be written is moved
// aside (`moved`) and created anew, and `dest_absent` becomes true. Returns the descriptor, or -1
// after reporting.
int open_destination(const place& dest, const struct stat& dest_status, const char* source,
                     int source_fd, const struct stat& source_status, const copy_settings& settings,
                     mode_t creation_mode, bool& dest_absent, displaced_entry& moved);
