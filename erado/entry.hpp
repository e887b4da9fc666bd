// What every step of the removal engine shares: the status each returns,
// the options it reads and what is known about the entry it works on.
#pragma once

#include <sys/types.h>

#include "support/file_identity.hpp"

// Ordered: statuses combine by taking the larger. Scoped, so that a status
// is never taken for a number; its values keep their names.
enum class removal_status : int {
  removal_ok = 1,        // the entry no longer exists
  removal_declined = 2,  // the user said no; nothing reported
  removal_failed = 3,    // an error was reported
};
using enum removal_status;

#define VALID_STATUS(s) ((s) == removal_ok || (s) == removal_declined || (s) == removal_failed)

// Owned by the main routine, read-only here.
struct removal_options {
  bool force = false;               // missing files are no error; never prompt
  bool interactive = false;         // ask before every removal and descent
  bool ask_once = false;            // one question before removing many operands or any tree
  bool one_file_system = false;     // skip directories of a tree on another file system
  bool recursive = false;           // remove directories with their contents
  bool stdin_is_tty = false;        // enables the write-protection prompts
  bool unlink_directories = false;  // remove directories as the host allows (unlink_directory)
  bool verbose = false;             // a line on standard output before each step
};

// All options off; stdin_is_tty from the terminal test on descriptor 0.
void init_removal_options(removal_options& options);

// What is known about one name; the engine fills in what it learns.
struct entry_spec {
  const char* name = nullptr;  // not owned; relative to the working directory
  bool have_filetype_mode = false;
  bool have_permission_bits = false;
  bool have_identity = false;
  mode_t mode = 0;
  ino_t inode = 0;
  dev_t device = 0;
};

// `name`, with nothing else known.
void entry_spec_from_name(entry_spec& entry, const char* name);

// The identity recorded in `entry`. REQUIRES: have_identity.
inline file_identity identity_of(const entry_spec& entry) { return {entry.device, entry.inode}; }
