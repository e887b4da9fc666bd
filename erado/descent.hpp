// How the removal walk enters a directory and comes back out of it. A
// directory is entered only if it is still the one that was examined,
// never through a symbolic link, and the walk comes back only to where it
// was: a way back that fails or cannot be confirmed leaves the walk inside
// the tree, where the names of later operands mean other files, so it ends
// the run with status 1 after a diagnostic.
#pragma once

#include "erado/entry.hpp"
#include "erado/removal_run.hpp"
#include "support/file_identity.hpp"
#include "support/saved_dir.hpp"

// How entering a directory ended.
enum class entering {
  entered,  // it is current
  failed,   // reported
  gone,     // not examined before, and gone since it was listed; under
            // `forced` nothing is reported, as for an entry removed
};

// Makes directory `entry` current if it is still the directory that was
// examined (identity_of(entry)); an entry whose identity is not known yet
// gets the one of the directory opened (never through a symbolic link),
// which is then its examination. `listing` gets the descriptor it was
// entered by, for its listing, or -1 when only search permission let it be
// entered. Failed after "cannot change to directory NAME", with the error
// or with ": it was replaced after it was examined"; an entry not examined
// before that is gone is reported so unless forced. The directory entered
// joins `run`'s, whose path names it in messages.
[[nodiscard]] entering enter_directory(entry_spec& entry, int& listing, removal_run& run);

// The way back out of a directory the walk enters: through a saved working
// directory, or through ".." confirmed against the identity of the
// directory it came from.
class way_back {
 public:
  // Out of a directory of `run`'s.
  way_back(bool by_saved_dir, removal_run& run) : by_saved_dir_(by_saved_dir), run_(run) {}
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
  removal_run& run_;
  bool saved_ = false;
  saved_dir start_;
  file_identity parent_;
};
