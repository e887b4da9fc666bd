// What one copy of a name learns as it goes: where its source and its
// destination are reached, what their probes found, and what stands aside.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "dupo/aside.hpp"
#include "dupo/dir_register.hpp"
#include "dupo/place.hpp"
#include "support/unique_fd.hpp"

struct node_state {
  place source;
  place dest;
  dev_t parent_device = 0;  // of the source's parent directory; 0 for an operand
  bool follow = false;      // the source's probe follows a final link
  struct stat source_status {};
  struct stat dest_status {};                // the probe of a destination found present
  bool dest_absent = false;                  // nothing stands at the destination's name
  displaced_entry moved;                     // the backup made, or the destination moved aside
  bool dir_passes_on_no_acl = false;         // what is made in the destination's directory
                                             // inherits no ACL (dir_level::passes_on_no_acl)
  bool dest_dir_private = false;             // no one but this run can change the
                                             // destination's directory (dir_level::entries_private)
  dir_record parent_record = no_dir_record;  // the source's parent's (tree_walk)
  std::size_t parent_dest_length = 0;        // of the destination's parent's name
  dir_record own_record = no_dir_record;     // a source directory's own, once recorded
  unsigned char listed_type = DT_UNKNOWN;    // the source's type as its listing gave it
  unique_fd source_fd;                       // the source, when its probe opened it (the status is
                                             // the descriptor's)
};
