// The walk below a copied directory. The engine holds descriptors for the
// source and destination directories it works in and reaches each entry by
// its single name relative to them. Only the deepest few levels keep their
// descriptors; a level above them is opened again through ".." of its child
// when the walk comes back to it, and must then be the directory it was on
// the way down (a source directory entered through a followed link is
// opened down again from the nearest level still open). Per level the walk keeps the identities it needs to return,
// the attributes its directory gets at the end and its names still to copy;
// the full names for messages grow and shrink in one buffer per side.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "dupo/place.hpp"
#include "support/unique_fd.hpp"

// The attributes a finished destination gets, as the probes found them.
struct attribute_plan {
  mode_t mode = 0;  // the source's
  uid_t uid = 0;
  gid_t gid = 0;
  struct timespec atime {};
  struct timespec mtime {};
  bool dest_absent = false;
  uid_t dest_uid = 0;  // of the destination found present
  gid_t dest_gid = 0;
  bool copied_as_regular = false;
  bool delayed_failure = false;
};

// Fills the source's part of `plan` from its probe.
void plan_from_source(attribute_plan& plan, const struct stat& source);

// Times, ownership and permissions of the finished destination, through its
// descriptor `dest_fd` or, when that is -1, relative to its directory
// without following a link. Returns 1 when the file fails.
int give_attributes(int dest_fd, const place& dest, const attribute_plan& plan,
                    const copy_settings& settings);

// One directory being copied.
struct dir_level {
  unique_fd source_fd;  // invalid while the walk is deeper than the kept levels
  unique_fd dest_fd;
  dev_t source_device = 0;
  ino_t source_inode = 0;
  dev_t dest_device = 0;
  ino_t dest_inode = 0;
  std::size_t names_begin = 0;  // in the walk's name store
  std::size_t names_next = 0;
  std::size_t source_shown_length = 0;
  std::size_t dest_shown_length = 0;
  attribute_plan plan;
  bool children_absent = false;  // the directory was created: its entries are absent
  bool entry_failed = false;
};

class tree_walk {
 public:
  // Forgets every level (closing their descriptors) and starts at an operand.
  void start(const char* source, const char* dest);

  bool empty() const { return levels_.empty(); }
  dir_level& current() { return levels_.back(); }

  // The next name of the current level, or null when all were copied.
  const char* next_name();

  // The places of entry `name` of the current level; their shown names stay
  // valid until the next call or push.
  place child_source(const char* name);
  place child_dest(const char* name);

  // Whether a directory being copied has the device and inode of `status`.
  bool on_chain(const struct stat& status) const;

  // Appends the names of the directory open as `fd`, ended by an empty name,
  // for a level about to be pushed. Returns false with errno set, having
  // appended nothing, when it cannot be read.
  bool read_names(int fd);
  // An empty list of names instead, for a directory that could not be read.
  void end_empty_names() { names_ += '\0'; }
  std::size_t names_end() const { return names_.size(); }

  // Enters `level`, whose names were read last; closes descriptors of levels
  // above the kept ones.
  void push(dir_level level);

  // Leaves the current level, which has copied all its names: gives its
  // directory its attributes and returns its result (0 or 1). The level
  // above is reopened through ".." first when needed; a ".." that is not
  // that level ends the run with status 1.
  int pop(const copy_settings& settings);

  // The operand's destination directory's descriptor, or -1.
  int top_dest_fd() const;

  const std::string& source_shown() const { return source_shown_; }
  const std::string& dest_shown() const { return dest_shown_; }

 private:
  // Reopens what the level at `parent_index` closed, from its child.
  void return_to(std::size_t parent_index, bool follows);
  // The source directory of level `index`, opened down from the nearest
  // level above it that is still open, each level checked on the way; -1
  // when one is not what it was.
  int reopen_source_from_above(std::size_t index) const;

  std::vector<dir_level> levels_;
  std::string names_;  // NUL-terminated names, each level's ended by an empty one
  std::string source_shown_;
  std::string dest_shown_;
};

enum class dir_outcome {
  entered,         // a level was pushed; the walk copies its entries
  fail_with_undo,  // reported; undo a backup and fail
  done,            // finished without attributes (success)
};

// The directory branch of copy_node, for a directory source with `descend`
// on, after the destination was probed (a present destination is a
// directory whose probe is `dest_status`). `parent_device` is the device of
// the source's parent (0 for an operand); `follow` whether the source probe
// followed links.
dir_outcome copy_directory(const place& source, const place& dest, const struct stat& source_status,
                           const struct stat& dest_status, bool dest_absent, dev_t parent_device,
                           bool follow, const copy_settings& settings, tree_walk& walk);
