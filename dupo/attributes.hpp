// The attribute step: what a finished copy gets of its source (times,
// owner, mode), for every kind of file the engine makes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/place.hpp"
#include "dupo/settings.hpp"

// The attributes a finished copy gets, as the probes found them.
struct attribute_plan {
  struct stat source {};     // the source's probe
  bool dest_absent = false;  // this run made the copy
  uid_t dest_uid = 0;        // of a destination found present
  gid_t dest_gid = 0;
  bool copied_as_regular = false;  // its bytes went into a regular file
  bool delayed_failure = false;    // it fails whatever the attributes do
  // Made by this run in a directory of its own that passes on no ACL, so
  // the copy has inherited none.
  bool inherited_no_acl = false;
};

// The source and its copy as the attribute step reaches them: each through
// its descriptor where the engine holds one open (-1 where it does not),
// else through its place, never following a final link. A source reached
// by its place must still be the file of the plan's probe; a place without
// a name is no way to the file.
struct attribute_ends {
  place source;
  int source_fd = -1;
  place dest;
  int dest_fd = -1;
};

// Gives the copy its times (under keep_times; a directory's may fail
// quietly), its owner and group (under keep_ownership, when they differ or
// the copy is new; a refusal to an ordinary user is quiet), then its mode
// and its ACLs and extended attributes: the ACLs first where the source's
// mode is kept, so that no moment of the copy is more open than the
// source. A copy without a descriptor is changed by its place, never
// through a final link. Reports "preserving times for %s", "preserving ownership
// for %s" or "setting permissions for %s"; each fails the file under
// keep_is_mandatory. Returns 0, or 1 when the file fails.
int give_attributes(const attribute_ends& ends, const attribute_plan& plan,
                    const copy_settings& settings);

// The attribute step of a copied symbolic link, which has no mode of its
// own: the owner under keep_ownership, then the times under keep_times
// (which the file system may decline at no cost). The link is `dest`,
// reached without following it; `source` and its probe `source_status`
// are the link copied. Returns 0, or -1 after reporting "preserving
// ownership for %s".
int give_link_attributes(const place& source, const place& dest, const struct stat& source_status,
                         const copy_settings& settings);
