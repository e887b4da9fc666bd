// How the removal walk enters a directory and comes back out of it. A
// directory is entered only if it is still the one that was examined,
// never through a symbolic link, and the walk comes back only to where it
// was: a way back that fails or cannot be confirmed leaves the walk inside
// the tree, where the names of later operands mean other files, so it ends
// the run with status 1 after a diagnostic.
#pragma once

#include "erado/dir_stack.hpp"
#include "erado/entry.hpp"
#include "support/file_identity.hpp"
#include "support/saved_dir.hpp"

// Makes directory `entry` current if it is still the directory that lstat
// examined (identity_of(entry)). False after "cannot change to directory
// NAME", with the error or with ": it was replaced after it was examined";
// `path` names it in messages.
[[nodiscard]] bool enter_directory(const entry_spec& entry, path_names& path);

// The way back out of a directory the walk enters: through a saved working
// directory, or through ".." confirmed against the identity of the
// directory it came from.
class way_back {
 public:
  // `path` names the directories in messages.
  way_back(bool by_saved_dir, path_names& path) : by_saved_dir_(by_saved_dir), path_(path) {}
  way_back(const way_back&) = delete;
  way_back& operator=(const way_back&) = delete;
  ~way_back();

  // Records where the walk stands before it enters `name`; false after a
  // diagnostic (the saved directory's, or "cannot change to directory
  // NAME" when the working directory cannot be examined).
  [[nodiscard]] bool prepare(const char* name);

  // Goes back out of `name`; ends the run with status 1 when that fails
  // ("cannot change back to directory NAME via `..'", the saved
  // directory's diagnostic) or ".." is not the directory it came from
  // ("directory NAME was moved while it was being emptied ...").
  // REQUIRES: prepare succeeded.
  void take(const char* name);

 private:
  bool by_saved_dir_;
  path_names& path_;
  bool saved_ = false;
  saved_dir start_;
  file_identity parent_;
};
