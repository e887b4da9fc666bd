// The refusal of the root directory as an operand of a run that removes
// directories (recursive, or unlink_directories), however it is spelled
// ("/", "//", a link to it): emptying it would empty the whole system, so
// no option overrides the refusal.
#pragma once

#include "erado/entry.hpp"

// Whether operand `entry`, examined by lstat (type and identity known),
// must be refused because it is the root directory (root_directory_status
// of the platform) by device and inode; a symbolic link is followed for
// that. Refusing, it reports "refusing to remove NAME: it is the root
// directory", or "cannot remove NAME: cannot examine the root directory"
// with the error when the root cannot be examined, since nothing then shows
// that the operand is not the root. Neither a directory nor a link, or a
// link that cannot be followed, is false: left to the steps that follow.
bool refuse_root_operand(const entry_spec& entry);
