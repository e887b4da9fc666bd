// Giving a copy its source's extended attributes and access control lists
// (kept with the owner, the mode and the times under -p and -a).
#pragma once

#include <sys/types.h>

// Gives the file open as `dest_fd` every extended attribute of the file
// open as `source_fd` that this process can read: the access ACL, a
// directory's default ACL, then the others (user, trusted, security,
// capabilities among them). An ACL the destination has and the source
// lacks (one inherited from a default ACL) is taken away, so that the mode
// alone says who may use the copy, as it does the source.
// REQUIRES: the owner was given first (a change of owner drops a
// capability). An ACL sets the mode's group bits to its mask, which is the
// source's.
// `shown` is the destination's full name, for messages; `dest_device` its
// file system. An attribute that a process without `privileged` may not
// give (trusted, security) is skipped quietly, as a refused owner is.
// Returns 0, or 1 after reporting "preserving extended attributes for %s"
// with the error text; a destination file system that keeps no attributes
// is reported once per run and file system, as "cannot keep extended
// attributes on the file system of %s", and fails each file that has
// attributes to keep. Memory is bounded by the host's limits on a list and
// a value, whatever the source holds.
// `may_have_inherited_acl` false skips looking for an inherited ACL, where
// the copy was made in a directory that passes none on.
int copy_extended_attributes(int source_fd, int dest_fd, const char* shown, dev_t dest_device,
                             bool privileged, bool may_have_inherited_acl = true);

// Whether what is made in the directory open as `dir_fd` may inherit an
// ACL from it: it has a default ACL, or that cannot be told.
bool may_pass_on_an_acl(int dir_fd);

// Whether the file open as `fd` (held by path alone, too) has an access ACL.
bool holds_access_acl(int fd);
