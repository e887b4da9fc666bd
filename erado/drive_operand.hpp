// An operand with a drive prefix ("e:tree"), on a host with drives: its tree
// is removed from that drive's own current directory, as the prefix means.
#pragma once

#include "erado/dir_stack.hpp"
#include "support/saved_dir.hpp"

// The drive of an operand made current for as long as this lives. The
// constructor saves the working directory and the current drive, then
// makes the drive of `name` current; entered() is false, with nothing
// changed, after the saved directory's diagnostic or "cannot change to the
// drive of NAME" with the error. Leaving makes the starting drive and
// working directory current again; not getting back ends the run with
// status 1 ("cannot return to the starting drive", or the saved
// directory's diagnostic): later operands would name other files.
// REQUIRES: has_drive_prefix(name).
class drive_visit {
 public:
  // `path` names the operand in messages.
  drive_visit(const char* name, path_names& path);
  drive_visit(const drive_visit&) = delete;
  drive_visit& operator=(const drive_visit&) = delete;
  ~drive_visit();
  bool entered() const { return entered_; }

 private:
  saved_dir start_;
  int start_drive_ = 0;
  bool entered_ = false;
};
