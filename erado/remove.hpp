// The removal engine: removes one operand, or one entry of a directory being
// emptied, asking and reporting as the options say. Trees are removed depth
// first by making each directory the working directory in turn, with one
// directory stream open at a time and single-component names, so no name
// handed to the system grows with the depth. Every failure is reported
// here; callers only combine the statuses.
//
// A directory is entered only if it is still the directory that was
// examined (never through a symbolic link), and the walk climbs back through
// ".." only to the directory it came from. When the way back cannot be
// confirmed the working directory can no longer be trusted: the engine
// reports it and ends the run with status 1, touching nothing further.
#pragma once

#include "erado/entry.hpp"

// Removes `entry`: directories through remove_directory_tree, anything
// else, and directories under unlink_directories, through unlink_entry.
// An entry whose type is not known yet is examined by lstat first: one
// that has gone counts as removed under `force`; otherwise "cannot remove NAME"
// with the error. An operand (is_operand) whose last component is "." or
// ".." is refused first ("cannot remove `.' or `..'"), whatever it names,
// "/." included; so is, with `recursive` or `unlink_directories`, any
// other operand that is the root directory (refuse_root_operand), before
// anything is asked or touched; no option overrides either. REQUIRES:
// entry.name stays valid for the whole call (an operand, or a saved copy of
// a listed name, never the listing's own).
removal_status remove_entry(entry_spec& entry, bool is_operand, const removal_options& options);

// Non-directories, and directories under unlink_directories: the
// write-protection or interactive prompt, the verbose line, unlink ("cannot
// unlink NAME" with the error), or for a directory the host's
// unlink_directory ("cannot remove directory NAME" with the error).
// REQUIRES: the file type is known.
removal_status unlink_entry(entry_spec& entry, const removal_options& options);

// Empties directory `entry` from inside and removes it: without
// `recursive` only "NAME is a directory"; under one_file_system, a
// directory below the operand on another device than the operand's is
// skipped ("skipping NAME: it is on a different file system from the
// operand", removal_failed); otherwise the descend question, the walk
// below and the questions there, then rmdir. The way back is through a
// saved working directory when `restore_by_saved_dir`, else through "..".
// An identity not known yet is taken from the directory opened to enter
// it (never under one_file_system, which needs it first).
removal_status remove_directory_tree(entry_spec& entry, bool restore_by_saved_dir,
                                     const removal_options& options);

// Removes every entry of the working directory, listed through `entered`
// (the descriptor it was entered by, owned from now on) or, with -1, by
// opening it. The listing keeps its place while directories met are
// emptied; once it ends it is read again from the start for what appeared
// meanwhile, after any directory was entered, and from the start after a
// deeper level closed it. Entries declined or failed are offered once.
// Running out of memory to record such an entry ends the run with "memory
// exhausted", status 1.
removal_status empty_current_directory(const removal_options& options, int entered = -1);

// True when both names can be examined (links not followed) and have the
// same inode and device.
bool same_inode_names(const char* a, const char* b);
