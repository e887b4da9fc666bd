// The signals that end a run from outside (interrupt, termination, hang-up,
// broken pipe, quit, alarms, user signals, limits reached and the like)
// while one file is being copied: they are held until the copy is undone
// as a failed copy is, so that no half-written file is left under the
// destination's name, and then end the run as they would have.
#pragma once

#include <sys/stat.h>

#include "dupo/aside.hpp"

// Whether a signal is held for the copy under way. Cheap enough to ask
// after every read and write.
bool copy_interrupted();

// Records the file the current copy created (its status from the open
// descriptor): the only file an undo may remove.
void note_destination_created(const struct stat& status);
// The same for a file created exclusively in a directory no one else can
// change: what its name holds is that file, so no status is needed.
void note_destination_created_alone();

// Records that the current copy opened a destination that was there
// already and cut it short to write into it: an undo cannot bring its old
// contents back, and says that it was left partly written.
void note_destination_overwritten();

// What remove_created_destination did.
enum class created_removal {
  removed,   // the name held the file this copy created, and it is gone
  not_ours,  // nothing was recorded, or the name holds another file now
  failed,    // the removal failed and was reported
};

// Removes the file the current copy created, when its name still holds
// it, for a copy whose data failed: no cut-off or empty file is left
// under the destination's name. Nothing else is touched. A failing
// removal is reported as "cannot remove %s".
[[nodiscard]] created_removal remove_created_destination();

// Names the operand whose tree is being copied (`shown`, as the user typed
// it), or none (null) once its copy is over: a signal that ends the run
// meanwhile first writes "interrupted: the copy of %s is incomplete" to
// standard error. The text is made here, so that the handler only writes it.
void note_tree_under_way(const char* shown);

// Undoes the current copy and ends the run by the held signal.
// REQUIRES: copy_interrupted().
[[noreturn]] void end_interrupted_copy();

// The copy of one non-directory, from the backup of its destination to its
// last step. While one exists the signals are only noted; outside, they
// act at once as they always did. When one was noted, the end of the copy
// undoes it and ends the run by that signal.
class interruptible_copy {
 public:
  // The destination is `dest` in the directory open as `dest_dirfd` (or a
  // name from the current directory with AT_FDCWD), shown as `dest_shown`.
  // `moved` (the backup, or the destination moved aside) is read when the
  // copy is undone: empty while nothing stands aside.
  interruptible_copy(int dest_dirfd, const char* dest, const char* dest_shown,
                     const displaced_entry& moved, bool report_actions);
  interruptible_copy(const interruptible_copy&) = delete;
  interruptible_copy& operator=(const interruptible_copy&) = delete;
  ~interruptible_copy();

  // The undo of a run that exits in the middle of this copy.
  void undo_at_exit() const { undo(false); }

 private:
  friend void note_destination_created(const struct stat& status);
  friend void note_destination_created_alone();
  // The same for a file created exclusively in a directory no one else can
  // change: what its name holds is that file, so no status is needed.
  void note_destination_created_alone();
  friend void note_destination_overwritten();
  friend void end_interrupted_copy();
  friend created_removal remove_created_destination();

  // Whether the destination's name holds the file this copy created, and
  // whether anything stands there at all.
  bool holds_what_was_created(bool& present) const;

  // Removes the file this copy created and renames its backup back, but
  // never over or in place of a file this run did not create; a present
  // file written in place is named as partly overwritten (`interrupted`
  // says why).
  void undo(bool interrupted) const;

  int dest_dirfd_;
  const char* dest_;
  const char* dest_shown_;
  const displaced_entry& moved_;
  bool report_actions_;
  bool created_ = false;
  bool created_alone_ = false;  // the name holds nothing but what was created
  bool overwritten_ = false;
  struct stat created_status_ {};
};
