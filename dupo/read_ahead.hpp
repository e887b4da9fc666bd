// Asking the system to read a directory's files ahead when their data is
// not in memory, so that a tree copied from a cold disk does not wait for
// one file after another.
#pragma once

#include <sys/types.h>

#include "dupo/name_list.hpp"

// When the first of the regular files in `names` (as the listing gave
// their types; the entries of the directory open as `dir_fd`, on file
// system `device`) cannot have its first byte read without waiting, asks
// for all of them to be read ahead at once. Only a hint: a name that cannot
// be opened as a regular file without following a link, or without
// waiting, is passed over; nothing is reported and nothing is read into the
// program. A file system that cannot tell whether a read would wait is
// asked once.
void read_ahead_if_cold(int dir_fd, dev_t device, const name_list& names);
