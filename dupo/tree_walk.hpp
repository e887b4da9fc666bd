// The walk below a copied directory. The engine holds descriptors for the
// source and destination directories it works in and reaches each entry by
// its single name relative to them. Only the deepest few levels keep their
// descriptors; a level above them is opened again through ".." of its child
// when the walk comes back to it, and must then be the directory it was on
// the way down (a source directory entered through a followed link is
// opened down again from the nearest level still open). Per level the walk
// keeps the identities it needs to return, the attributes its directory
// gets at the end and its names still to copy; the full names for messages
// grow and shrink in one buffer per side.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dupo/attributes.hpp"
#include "dupo/dir_register.hpp"
#include "dupo/name_list.hpp"
#include "dupo/place.hpp"
#include "support/file_identity.hpp"
#include "support/unique_fd.hpp"

// One directory being copied.
struct dir_level {
  unique_fd source_fd;  // invalid while the walk is deeper than the kept
                        // levels, and for a directory that could not be listed
  unique_fd dest_fd;
  file_identity source;
  file_identity dest;
  name_list names;
  dir_record record = no_dir_record;  // the source's, when it was recorded
  std::size_t source_shown_length = 0;
  std::size_t dest_shown_length = 0;
  // Its dest_absent also tells that the entries are absent: the directory
  // was made by this run.
  attribute_plan plan;
  bool entry_failed = false;
  // Made by this run (so no one else may give it a default ACL) without a
  // default ACL: what is made in it inherits none.
  bool passes_on_no_acl = false;
  // Made by this run with no write permission for group or others: nothing
  // but this run can put or replace an entry in it while it is filled.
  bool entries_private = false;
};

class tree_walk {
 public:
  // Forgets every level (closing their descriptors) and starts at an
  // operand; `follow_below` tells whether links below it are followed.
  void start(const char* source, const char* dest, bool follow_below);

  bool empty() const { return levels_.empty(); }
  dir_level& current() { return levels_.back(); }
  bool follow_below() const { return follow_below_; }

  // The next name of the current level, or null when all were copied. It
  // stays valid until that level is popped.
  const char* next_name() { return levels_.back().names.next(); }
  // The type the listing gave the name next_name last handed out.
  unsigned char next_name_type() const { return levels_.back().names.last_type(); }

  // The places of entry `name` of the current level. A shown name stays
  // valid until the next call for its side or the next pop.
  place child_source(const char* name);
  place child_dest(const char* name);

  // Whether a directory being copied has the device and inode of `status`.
  bool on_chain(const struct stat& status) const;
  // Whether a directory this run made and is filling has the device and
  // inode of `status`: a source that is one is being copied into itself.
  bool made_on_chain(const struct stat& status) const;

  // Enters `level`; closes descriptors of levels above the kept ones.
  void push(dir_level level);

  // Leaves the current level, which has copied all its names: gives its
  // directory its attributes and returns its result (0 or 1). The level
  // above is reopened through ".." first when needed; a ".." that is not
  // that level ends the run with status 1.
  int pop(const copy_settings& settings);

  // The operand's destination directory's descriptor, or -1.
  int top_dest_fd() const;
  // The current level's source record, or no_dir_record.
  dir_record current_record() const {
    return levels_.empty() ? no_dir_record : levels_.back().record;
  }
  // The length of the current level's destination name, or 0.
  std::size_t current_dest_length() const {
    return levels_.empty() ? 0 : levels_.back().dest_shown_length;
  }

  const std::string& source_shown() const { return source_shown_; }
  const std::string& dest_shown() const { return dest_shown_; }

 private:
  // Reopens what the level at `parent_index` closed, from its child.
  void return_to(std::size_t parent_index);
  // The source directory of level `index`, opened down from the nearest
  // level above it that is still open, each level checked on the way; -1
  // when one is not what it was.
  int reopen_source_from_above(std::size_t index) const;

  std::vector<dir_level> levels_;
  std::string source_shown_;
  std::string dest_shown_;
  bool follow_below_ = false;
};
