// An operand with a drive prefix ("e:tree"), on a host with drives: its tree
// is removed from that drive's own current directory, as the prefix means.
#pragma once

#include "erado/remove.hpp"

// Makes the drive of `entry`'s name current, removes the tree with
// remove_directory_tree (coming back through a saved working directory),
// then makes the starting drive and working directory current again.
// Fails, touching nothing, after the saved directory's diagnostic or
// "cannot change to the drive of NAME" with the error. Not getting back
// ends the run with status 1 ("cannot return to the starting drive", or
// the saved directory's diagnostic): later operands would name other files.
// REQUIRES: has_drive_prefix(entry.name), the identity is known.
removal_status remove_tree_on_its_drive(entry_spec& entry, const removal_options& options);
