// The copy tool's settings record, filled by the driver and read-only in the
// engine, with the helpers every part of the engine reads it through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "dupo/backup.hpp"

enum link_follow_policy { follow_unset = 1, follow_all = 2, follow_none = 3, follow_args = 4 };
enum sparse_mode_kind { sparse_never = 1, sparse_auto = 2, sparse_always = 3 };
// When a regular file's copy shares the source's blocks (a clone).
enum reflink_mode_kind { reflink_never = 1, reflink_auto = 2, reflink_always = 3 };

// Whether hard links among the copied files are kept: as the link policy
// has it (kept when no link is followed), or as --preserve and
// --no-preserve said.
enum hard_link_choice { hard_links_by_follow = 1, hard_links_kept = 2, hard_links_dropped = 3 };

// stat (follows links) or link_status (does not).
using status_function = int (*)(const char* name, struct stat* status);

// Filled by init_copy_settings and the driver's option parsing; read-only
// inside the engine.
struct copy_settings {
  enum backup_type backup_type = backup_none;
  bool regular_for_specials = true;  // fifos and devices are read as data
  link_follow_policy link_follow = follow_unset;
  bool remove_before_open = false;
  bool remove_after_failed_open = false;
  bool make_hard_links = false;
  bool ask_before_overwrite = false;
  uid_t effective_uid = 0;
  bool same_device_only = false;
  bool keep_ownership = false;
  bool keep_permissions = false;
  bool keep_times = false;
  bool keep_extended_attributes = false;  // ACLs and the other extended attributes
  bool keep_is_mandatory = false;         // a failed attribute fails the file
  hard_link_choice hard_links = hard_links_by_follow;
  bool no_clobber = false;  // a destination that exists is left as it is
  bool descend = false;
  sparse_mode_kind sparse_mode = sparse_auto;
  reflink_mode_kind reflink_mode = reflink_auto;
  bool make_symlinks = false;
  mode_t keep_mask = 0;  // bits kept from a source mode
  bool only_if_newer = false;
  bool report_actions = false;
  status_function probe_status = nullptr;
};

// Defaults, with keep_mask the complement of the file-creation mask. Sets
// the mask to 0 for the rest of the run, so creating calls use their modes
// unchanged.
void init_copy_settings(copy_settings& settings);

// The backup kind and the sparse mode hold one of their values.
bool valid_options(const copy_settings& settings);

// The mode given to created files: the source mode, masked by keep_mask
// unless permissions are kept.
mode_t target_mode(const copy_settings& settings, mode_t source_mode);

// Whether files are created for the owner alone: while the owner, the
// mode or the ACLs are kept, a new file would otherwise show its bytes to
// the group and others of its directory until its owner and group are set,
// or to users its ACL shuts out until that ACL has come.
bool creation_is_narrowed(const copy_settings& settings);

// The mode a file, fifo or device is created with: target_mode, cut to the
// owner's bits when creation_is_narrowed. The attribute step gives the
// final mode after the owner and group.
mode_t creation_mode(const copy_settings& settings, mode_t source_mode);

// Whether a failed change of owner with `error` goes unreported: an
// ordinary user may not give files away (EPERM, EINVAL); that is no
// failure.
bool ownership_refusal_ignored(int error, const copy_settings& settings);

// Whether an operand's final link is followed (probe_status follows
// links), and whether links below an operand are (follow_all).
bool follows_operand_links(const copy_settings& settings);
bool follows_links_below(const copy_settings& settings);

// Whether a source met again under another name becomes a hard link to its
// earlier copy: a directory only when no link is followed (it is then the
// tree copied into itself, or a directory reached twice, and refused), any
// other file as `hard_links` says.
bool links_to_earlier_copy(const copy_settings& settings, const struct stat& source);
