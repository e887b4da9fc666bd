// Remembering the working directory by an open descriptor, to return to it
// after walking a tree by changing directory.
#pragma once

// The caller owns the record; it holds one open descriptor from a successful
// save until it is released (or destroyed).
struct saved_dir {
  int descriptor = -1;

  saved_dir() = default;
  saved_dir(const saved_dir&) = delete;
  saved_dir& operator=(const saved_dir&) = delete;
  ~saved_dir();
};

// Opens the current directory (a record that still holds one releases it
// first). On failure prints "cannot open current directory" with the error
// text, leaves the record empty and returns -1 with errno set; 0 when saved.
[[nodiscard]] int save_working_dir(saved_dir& dir);

// Makes the saved directory current again; may be repeated. On failure prints
// "cannot return to saved working directory" with the error text and
// returns -1 with errno set; 0 when back. REQUIRES: `dir` was filled by a
// successful save.
[[nodiscard]] int return_to_saved_dir(const saved_dir& dir);

// Closes the descriptor, if any; a close failure is ignored.
void release_saved_dir(saved_dir& dir);
