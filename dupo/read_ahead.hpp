// Asking the system to read a directory's files ahead when their data is
// not in memory, so that a tree copied from a cold disk does not wait for
// one file after another.
#pragma once

#include <cstddef>
#include <string>

// When the first of the regular files named in `names` (NUL-ended names of
// entries of the directory open as `dir_fd`, `count` of them) cannot have
// its first byte read without waiting, asks for all of them to be read
// ahead at once. Only a hint: a name that cannot be opened as a regular
// file without following a link, or without waiting, is passed over;
// nothing is reported and nothing is read into the program.
void read_ahead_if_cold(int dir_fd, const std::string& names, std::size_t count);
