// What every step of the removal engine shares: the status each returns,
// the options it reads and what is known about the entry it works on.
#pragma once

#include <sys/types.h>

#include "support/file_identity.hpp"

// Ordered: statuses combine by taking the larger.
enum removal_status : int {
  removal_ok = 1,        // the entry no longer exists
  removal_declined = 2,  // the user said no; nothing reported
  removal_failed = 3,    // an error was reported
};

#define VALID_STATUS(s) ((s) == removal_ok || (s) == removal_declined || (s) == removal_failed)

// Owned by the main routine, read-only here. Integers used as booleans.
struct removal_options {
  int force;               // missing files are no error; never prompt
  int interactive;         // ask before every removal and descent
  int ask_once;            // one question before removing many operands or any tree
  int one_file_system;     // skip directories of a tree on another file system
  int recursive;           // remove directories with their contents
  int stdin_is_tty;        // enables the write-protection prompts
  int unlink_directories;  // remove directories as the host allows (unlink_directory)
  int verbose;             // a line on standard output before each step
};

// All options off; stdin_is_tty from the terminal test on descriptor 0.
void init_removal_options(removal_options& options);

// What is known about one name; the engine fills in what it learns.
struct entry_spec {
  const char* name;  // not owned; relative to the working directory
  unsigned have_filetype_mode : 1;
  unsigned have_permission_bits : 1;
  unsigned have_identity : 1;
  mode_t mode;
  ino_t inode;
  dev_t device;
};

// `name`, with nothing else known.
void entry_spec_from_name(entry_spec& entry, const char* name);

// The identity recorded in `entry`. REQUIRES: have_identity.
inline file_identity identity_of(const entry_spec& entry) { return {entry.device, entry.inode}; }
